/*
 * Splits a message payload at NUL bytes and reads its fields one by one as text, integers,
 * doubles, decimals, booleans or group counts. Every read goes through take(), which advances the
 * shared position and records the first problem. After that, each read returns a neutral value
 * without consuming anything, so a decoder can read a whole layout straight through and check
 * finish() once. Numbers are parsed with from_chars over the whole field, so results do not depend
 * on the locale and trailing text is rejected.
 */
#include "tws/field_reader.hpp"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "tws/unescape.hpp"

namespace kelvaro::tws {
namespace {

// The int32 maximum marks an unset optional int; it is held as int64 so it compares directly with
// what parse_int64 returns.
constexpr std::int64_t kUnsetInt = std::numeric_limits<std::int32_t>::max();
constexpr double kUnsetDouble = std::numeric_limits<double>::max();

// The comparison is made on the raw text before any parsing, so the long sentinels, which a double
// cannot hold exactly, are still recognised.
bool is_unset_decimal_text(std::string_view text) {
    return text.empty() || text == "2147483647" || text == "9223372036854775807" ||
           text == "-9223372036854775808" || text == "1.7976931348623157E308";
}

}  // namespace

// For example "a\0\0b\0" gives "a", an empty field and "b", while an empty payload gives no fields
// at all.
std::vector<std::string_view> split_fields(std::string_view payload) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < payload.size()) {
        const std::size_t end = payload.find('\0', start);
        if (end == std::string_view::npos) {
            fields.push_back(payload.substr(start));
            break;
        }
        fields.push_back(payload.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// from_chars accepts a leading minus but no plus sign or whitespace, and the whole text must be
// used up, so "12x" fails.
std::optional<std::int64_t> parse_int64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_double(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // from_chars also takes "nan" and "inf"; Java writes "NaN", "Infinity".
    if (text == "Infinity") return std::numeric_limits<double>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
    // The first character after an optional minus must be a digit or '.'. This rejects "nan",
    // "inf", "+1" and a lone "-".
    const char first = text.front() == '-' && text.size() > 1 ? text[1] : text.front();
    if (first != '.' && (first < '0' || first > '9')) return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

FieldReader::FieldReader(std::span<const std::string_view> fields, std::string_view message_name, std::size_t start)
    : fields_(fields), message_name_(message_name), next_(start) {}

std::optional<std::string_view> FieldReader::take(const char* name) {
    // Once an error is kept, nothing more is consumed and every later read sees nullopt.
    if (error_) return std::nullopt;
    if (next_ >= fields_.size()) {
        error_ = model::Error::io(
            fmt::format("TWS {}: message ends before field {} (#{})", message_name_, name, next_));
        return std::nullopt;
    }
    return fields_[next_++];
}

void FieldReader::fail_number(const char* name, std::string_view text) {
    if (error_) return;
    // The text is clipped so a garbage field cannot flood the log.
    error_ = model::Error::io(fmt::format("TWS {}: field {} (#{}) is not a number: \"{}\"", message_name_, name,
                                          next_ - 1, text.substr(0, 40)));
}

std::string_view FieldReader::read_text(const char* name) { return take(name).value_or(std::string_view()); }

std::string FieldReader::read_unescaped(const char* name) { return unescape_unicode(read_text(name)); }

std::int64_t FieldReader::read_long(const char* name) {
    const auto text = take(name);
    // An empty field reads as 0 with no error. A bad number is kept as the error and also reads as
    // 0.
    if (!text || text->empty()) return 0;
    const auto value = parse_int64(*text);
    if (!value) fail_number(name, *text);
    return value.value_or(0);
}

int FieldReader::read_int(const char* name) {
    const auto text = take(name);
    if (!text || text->empty()) return 0;
    const auto value = parse_int64(*text);
    // A value outside the int range is an error rather than a truncation, so "3000000000" fails.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        fail_number(name, *text);
        return 0;
    }
    return static_cast<int>(*value);
}

std::optional<int> FieldReader::read_optional_int(const char* name) {
    const auto text = take(name);
    if (!text || text->empty()) return std::nullopt;
    const auto value = parse_int64(*text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        fail_number(name, *text);
        return std::nullopt;
    }
    // Only the int32 maximum counts as unset; every other value, including negative ones, is
    // passed through.
    if (*value == kUnsetInt) return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<double> FieldReader::read_double(const char* name) {
    const auto text = take(name);
    if (!text || text->empty()) return std::nullopt;
    const auto value = parse_double(*text);
    if (!value) {
        fail_number(name, *text);
        return std::nullopt;
    }
    if (*value == kUnsetDouble) return std::nullopt;
    return value;
}

std::optional<double> FieldReader::read_decimal(const char* name) {
    const auto text = take(name);
    // Sentinels are checked before the commas are removed; for example "1,250.5" reads as 1250.5.
    if (!text || is_unset_decimal_text(*text)) return std::nullopt;
    std::string plain;
    plain.reserve(text->size());
    for (char c : *text) {
        if (c != ',') plain.push_back(c);
    }
    const auto value = parse_double(plain);
    if (!value) {
        fail_number(name, *text);
        return std::nullopt;
    }
    if (*value == kUnsetDouble) return std::nullopt;
    return value;
}

bool FieldReader::read_bool(const char* name) {
    const auto text = take(name);
    if (!text || text->empty()) return false;
    const auto value = parse_int64(*text);
    // Any non-zero integer is true, so "2" is true. Text that is not an integer fails the message
    // and reads as false.
    if (!value) fail_number(name, *text);
    return value.value_or(0) != 0;
}

std::size_t FieldReader::read_count(const char* name, std::size_t min_fields_per_entry) {
    const auto text = take(name);
    if (!text || text->empty()) return 0;
    const auto value = parse_int64(*text);
    if (!value) {
        fail_number(name, *text);
        return 0;
    }
    // A minimum of 0 is treated as 1 so that the division below is defined.
    const std::size_t per_entry = min_fields_per_entry == 0 ? 1 : min_fields_per_entry;
    // remaining() is counted after the count field itself. With 10 fields left and 8 per entry,
    // only the counts 0 and 1 pass.
    if (*value < 0 || static_cast<std::uint64_t>(*value) > remaining() / per_entry) {
        error_ = model::Error::io(fmt::format("TWS {}: count {} = {} does not fit the message", message_name_, name,
                                              text->substr(0, 40)));
        return 0;
    }
    return static_cast<std::size_t>(*value);
}

void FieldReader::skip(const char* name, std::size_t count) {
    // Skipped fields are taken without any check. After an error, take() no longer advances.
    for (std::size_t i = 0; i < count; ++i) take(name);
}

void FieldReader::fail(const char* name, std::string_view why) {
    // The first error wins and later failures are dropped.
    if (error_) return;
    error_ = model::Error::io(fmt::format("TWS {}: field {} (#{}): {}", message_name_, name, next_ - 1, why));
}

model::Result<void> FieldReader::finish() const {
    if (error_) return std::unexpected(*error_);
    return {};
}

}  // namespace kelvaro::tws
