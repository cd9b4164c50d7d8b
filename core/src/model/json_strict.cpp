#include "model/json_strict.hpp"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kelvaro::model {
namespace {

using nlohmann::json;

// Why the handler stopped the parse (the reader's own errors arrive through
// parse_error instead).
enum class Refusal { None, DuplicateKey, TooDeep };

// Builds the value like the library's own DOM builder (a stack of pointers to
// the open arrays and objects) and stops at the first key that the object
// being built already holds. Positions are not known here; the caller finds
// them on the error path from the counters kept below.
class StrictDomBuilder final : public nlohmann::json_sax<json> {
public:
    explicit StrictDomBuilder(json& root) : root_(root) { open_.reserve(16); }

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t& /*text*/) override { return add(value); }
    bool string(string_t& value) override { return add(value); }
    bool binary(binary_t& value) override { return add(std::move(value)); }

    bool start_object(std::size_t /*size*/) override { return open(json::value_t::object); }
    bool start_array(std::size_t /*size*/) override { return open(json::value_t::array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        ++keys_seen_;
        auto& object = *open_.back()->get_ptr<json::object_t*>();
        auto [slot, inserted] = object.try_emplace(name);
        if (!inserted) {
            refusal_ = Refusal::DuplicateKey;
            return false;
        }
        member_ = &slot->second;
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& error) override {
        reader_message_ = error.what();
        return false;
    }

    Refusal refusal() const { return refusal_; }
    std::size_t keys_seen() const { return keys_seen_; }
    const std::string& reader_message() const { return reader_message_; }

private:
    bool open(json::value_t type) {
        if (open_.size() >= kMaxJsonDepth) {
            refusal_ = Refusal::TooDeep;
            return false;
        }
        open_.push_back(place(type));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    template <class Value>
    bool add(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }

    // Puts the value where the parse stands: the root, the end of the open
    // array, or the member whose key came last.
    template <class Value>
    json* place(Value&& value) {
        if (open_.empty()) {
            root_ = json(std::forward<Value>(value));
            return &root_;
        }
        if (auto* array = open_.back()->get_ptr<json::array_t*>()) {
            array->emplace_back(std::forward<Value>(value));
            return &array->back();
        }
        *member_ = json(std::forward<Value>(value));
        return member_;
    }

    json& root_;
    std::vector<json*> open_;
    json* member_ = nullptr;
    Refusal refusal_ = Refusal::None;
    std::size_t keys_seen_ = 0;
    std::string reader_message_;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Index of the closing quote of the string that opens at `open_quote`.
std::size_t string_end(std::string_view text, std::size_t open_quote) {
    std::size_t i = open_quote + 1;
    while (i < text.size() && text[i] != '"') i += (text[i] == '\\') ? 2 : 1;
    return i;
}

struct KeySpan {
    std::size_t open_quote;
    std::string_view written;  // as written, escapes included
};

// The `ordinal`-th key (counting from 1) in document order. Only called for a
// text that the reader accepted up to that key, so strings are well formed.
KeySpan find_key(std::string_view text, std::size_t ordinal) {
    std::size_t keys = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        const std::size_t end = string_end(text, i);
        std::size_t next = end + 1;
        while (next < text.size() && is_json_space(text[next])) ++next;
        if (next < text.size() && text[next] == ':' && ++keys == ordinal) {
            return {i, text.substr(i + 1, end - i - 1)};
        }
        i = end;
    }
    return {text.size(), {}};
}

// Index of the bracket that opens nesting level `depth`.
std::size_t find_depth(std::string_view text, std::size_t depth) {
    std::size_t level = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = string_end(text, i);
        } else if (c == '[' || c == '{') {
            if (++level == depth) return i;
        } else if (c == ']' || c == '}') {
            --level;
        }
    }
    return text.size();
}

Error refusal_error(const StrictDomBuilder& builder, std::string_view text) {
    switch (builder.refusal()) {
    case Refusal::DuplicateKey: {
        const KeySpan key = find_key(text, builder.keys_seen());
        return Error::json(fmt::format("duplicate key `{}` at byte {}", key.written, key.open_quote + 1));
    }
    case Refusal::TooDeep:
        return Error::json(fmt::format("nesting deeper than {} levels at byte {}", kMaxJsonDepth,
                                       find_depth(text, kMaxJsonDepth + 1) + 1));
    case Refusal::None: break;
    }
    return Error::json(builder.reader_message());
}

}  // namespace

Result<json> parse_json_strict(std::string_view text) {
    json root;
    StrictDomBuilder builder(root);
    try {
        if (json::sax_parse(text.data(), text.data() + text.size(), &builder)) return root;
    } catch (const json::exception& error) {
        return std::unexpected(Error::json(error.what()));
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error::json("not enough memory to read the JSON text"));
    }
    return std::unexpected(refusal_error(builder, text));
}

}  // namespace kelvaro::model
