#include "config/toml_depth_guard.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace kelvaro::config {
namespace {

// A lexical pass over TOML text: it skips strings and comments and tracks an
// upper bound of the depth of every table header, dotted key and bracket.
class NestingScanner {
public:
    explicit NestingScanner(std::string_view text) : text_(text) {}

    // The deepest estimate seen and its line, stopping early once `limit` is passed.
    void run(std::size_t limit) {
        while (pos_ < text_.size() && deepest_ <= limit) step(text_[pos_++]);
    }
    std::size_t deepest() const { return deepest_; }
    std::size_t deepest_line() const { return deepest_line_; }

private:
    void step(char c) {
        if (c == ' ' || c == '\t' || c == '\r') return;
        bool after_equals = std::exchange(value_expected_, false);
        switch (c) {
        case '\n': ++line_; key_dots_ = 0; break;
        case '#': skip_comment(); break;
        case '"': skip_basic_string(); break;
        case '\'': skip_literal_string(); break;
        case '.': ++key_dots_; break;
        case ',': key_dots_ = 0; break;
        case '=': equals(); break;
        case '[':
        case '{': open(c, after_equals); break;
        case ']':
        case '}': close(); break;
        default: break;
        }
    }

    std::size_t base() const { return open_.empty() ? header_depth_ : open_.back(); }

    void note(std::size_t depth) {
        if (depth > deepest_) {
            deepest_ = depth;
            deepest_line_ = line_;
        }
    }

    void equals() {
        std::size_t depth = base() + key_dots_ + 1;
        note(depth);
        last_key_depth_ = depth;
        value_expected_ = true;
        key_dots_ = 0;
    }

    // The stack holds, for an array, the depth of its elements and, for an
    // inline table, the depth of the table itself (its keys add one more).
    void open(char c, bool after_equals) {
        if (c == '[' && !after_equals && open_.empty()) {
            begin_header();
            return;
        }
        std::size_t container = after_equals ? last_key_depth_ : base();
        std::size_t depth = c == '[' ? container + 1 : container;
        open_.push_back(depth);
        note(depth);
        key_dots_ = 0;
    }

    void begin_header() {
        in_header_ = true;
        header_is_array_ = pos_ < text_.size() && text_[pos_] == '[';
        if (header_is_array_) ++pos_;
        key_dots_ = 0;
    }

    void close() {
        if (in_header_ && open_.empty()) {
            header_depth_ = key_dots_ + 1 + (header_is_array_ ? 1 : 0);
            note(header_depth_);
            if (header_is_array_ && pos_ < text_.size() && text_[pos_] == ']') ++pos_;
            in_header_ = false;
        } else if (!open_.empty()) {
            open_.pop_back();
        }
        key_dots_ = 0;
    }

    void skip_comment() {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    }

    bool starts_with(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

    // Called just past an opening quote: two more quotes open a multi-line
    // string; otherwise the string ends at the next unescaped quote (which
    // may come at once: the empty string).
    void skip_basic_string() {
        if (starts_with("\"\"")) {
            pos_ += 2;
            skip_until("\"\"\"", true, true);
            return;
        }
        skip_until("\"", true, false);
    }

    void skip_literal_string() {
        if (starts_with("''")) {
            pos_ += 2;
            skip_until("'''", false, true);
            return;
        }
        skip_until("'", false, false);
    }

    // Moves past the closing delimiter. A one-line string also ends at the
    // line end (the reader reports it as unterminated). A closing delimiter
    // of a multi-line string may be followed by up to two more quote marks
    // that belong to the string.
    void skip_until(std::string_view delimiter, bool escapes, bool multiline) {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (escapes && c == '\\') {
                pos_ += 2;
                if (pos_ <= text_.size() && text_[pos_ - 1] == '\n') ++line_;
                continue;
            }
            if (c == '\n') {
                if (!multiline) return;
                ++line_;
            }
            if (starts_with(delimiter)) {
                pos_ += delimiter.size();
                if (multiline) {
                    for (int extra = 0; extra < 2 && pos_ < text_.size() && text_[pos_] == delimiter[0];
                         ++extra)
                        ++pos_;
                }
                return;
            }
            ++pos_;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::vector<std::size_t> open_;  // estimated depth of each open bracket
    std::size_t header_depth_ = 0;   // depth of the current [table] or [[array]] entry
    std::size_t key_dots_ = 0;       // dots since the current key began
    bool value_expected_ = false;     // the previous token was '='
    std::size_t last_key_depth_ = 0;  // depth of the key before the last '='
    bool in_header_ = false;
    bool header_is_array_ = false;
    std::size_t deepest_ = 0;
    std::size_t deepest_line_ = 1;
};

}  // namespace

model::Result<void> check_toml_nesting(std::string_view text, std::size_t max_depth) {
    NestingScanner scanner(text);
    scanner.run(max_depth);
    if (scanner.deepest() <= max_depth) return {};
    return std::unexpected(model::Error::config(
        fmt::format("exceeded maximum nesting depth of {} at line {}", max_depth, scanner.deepest_line())));
}

}  // namespace kelvaro::config
