/*
 * Implements the readers and writers declared in the header over nlohmann::json values. Every
 * public reader starts with present_member, which turns an absent key, a null value and a
 * non-object into nullptr, so each reader then gives an empty optional. Strict readers check the
 * type next and report a mismatch through wrong_type, which uses described to show the offending
 * value. Helpers in the anonymous namespace convert the library's three number kinds (signed,
 * unsigned, float) to text, int64 or double. The writers turn absent or non-finite values into
 * JSON null.
 */
#include "model/json_rules.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kelvaro::model {
namespace {

using nlohmann::json;

// Shortest text that reads back as the same number: 12345, 42.5, 1e+23.
template <class Number>
std::string number_text(Number value) {
    // Room for the longest int64, uint64 or shortest round-trip double text; result.ptr marks the
    // end of what to_chars wrote.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Switching on the stored kind keeps integers free of a fraction. Any other kind is read as a
// float, so this is only reached for values already known to be numbers.
std::string number_text(const json& number) {
    switch (number.type()) {
    case json::value_t::number_integer: return number_text(number.get_ref<const json::number_integer_t&>());
    case json::value_t::number_unsigned: return number_text(number.get_ref<const json::number_unsigned_t&>());
    default: return number_text(number.get_ref<const json::number_float_t&>());
    }
}

// Compact JSON text; text that is not valid UTF-8 (only possible in values
// built in code) is written with replacement characters instead of failing.
std::string compact_text(const json& value) {
    // An indent of -1 gives single-line output, and the replace handler writes invalid UTF-8 as
    // U+FFFD instead of throwing.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// How a value of the wrong type is described in errors. Numbers are shown as
// written back (2.0 stays recognisable as a float, and range errors explain
// themselves); other values only by type.
std::string described(const json& found) {
    // A float 2.0 is dumped as 2.0, so the message "found number 2.0" shows why an integer reader
    // refused it. Other values give only the type name, such as "string" or "array".
    if (found.is_number()) return "number " + compact_text(found);
    return found.type_name();
}

// is_number_integer is also true for unsigned values, so the first test leaves those to the second
// branch. An unsigned 9223372036854775808 or any float, even 2.0, gives nullopt.
std::optional<std::int64_t> as_int64(const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get_ref<const json::number_integer_t&>();
    }
    if (value.is_number_unsigned()) {
        const auto unsigned_value = value.get_ref<const json::number_unsigned_t&>();
        if (unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(unsigned_value);
        }
    }
    return std::nullopt;
}

// Integers above 2^53 lose precision here: 9007199254740993 becomes 9007199254740992.
double as_double(const json& number) {
    switch (number.type()) {
    case json::value_t::number_integer:
        return static_cast<double>(number.get_ref<const json::number_integer_t&>());
    case json::value_t::number_unsigned:
        return static_cast<double>(number.get_ref<const json::number_unsigned_t&>());
    default: return number.get_ref<const json::number_float_t&>();
    }
}

}  // namespace

// get_ptr gives nullptr for arrays and scalars, so reading a key from them behaves like reading a
// missing key.
const json* present_member(const json& object, std::string_view key) {
    const auto* members = object.get_ptr<const json::object_t*>();
    if (members == nullptr) return nullptr;
    const auto found = members->find(key);
    if (found == members->end() || found->second.is_null()) return nullptr;
    return &found->second;
}

Error wrong_type(std::string_view key, std::string_view expected, const json& found) {
    return Error::json(fmt::format("`{}`: expected {}, found {}", key, expected, described(found)));
}

Error not_an_object(const json& found) {
    return Error::json(fmt::format("expected an object, found {}", described(found)));
}

Error not_an_array(const json& found) {
    return Error::json(fmt::format("expected an array, found {}", described(found)));
}

Error nested_error(std::string_view context, const Error& inner) {
    return Error::json(fmt::format("{}: {}", context, inner.text()));
}

// Booleans, arrays and objects fall through to compact_text: true gives "true", and [1,2] gives
// "[1,2]".
std::optional<std::string> read_string_or_number(const json& object, std::string_view key) {
    const json* member = present_member(object, key);
    if (member == nullptr) return std::nullopt;
    if (member->is_string()) return member->get_ref<const std::string&>();
    if (member->is_number()) return number_text(*member);
    return compact_text(*member);
}

// A string such as "NaN", or a boolean, is read as absent rather than failing the record.
std::optional<double> read_nan_as_absent(const json& object, std::string_view key) {
    const json* member = present_member(object, key);
    if (member == nullptr || !member->is_number()) return std::nullopt;
    return as_double(*member);
}

Result<std::optional<std::string>> read_text(const json& object, std::string_view key) {
    const json* member = present_member(object, key);
    if (member == nullptr) return std::nullopt;
    if (!member->is_string()) return std::unexpected(wrong_type(key, "a string", *member));
    return member->get_ref<const std::string&>();
}

Result<std::optional<bool>> read_bool(const json& object, std::string_view key) {
    const json* member = present_member(object, key);
    if (member == nullptr) return std::nullopt;
    if (!member->is_boolean()) return std::unexpected(wrong_type(key, "a boolean", *member));
    return member->get_ref<const json::boolean_t&>();
}

Result<std::optional<std::int64_t>> read_int64(const json& object, std::string_view key) {
    const json* member = present_member(object, key);
    if (member == nullptr) return std::nullopt;
    const auto value = as_int64(*member);
    if (!value) return std::unexpected(wrong_type(key, "a 64-bit integer", *member));
    return *value;
}

// The range is checked on the int64 value. 2147483648 fails with the 32-bit message, while -5
// fits.
Result<std::optional<std::int32_t>> read_int32(const json& object, std::string_view key) {
    const json* member = present_member(object, key);
    if (member == nullptr) return std::nullopt;
    const auto value = as_int64(*member);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected(wrong_type(key, "a 32-bit integer", *member));
    }
    return static_cast<std::int32_t>(*value);
}

Result<std::optional<double>> read_double(const json& object, std::string_view key) {
    const json* member = present_member(object, key);
    if (member == nullptr) return std::nullopt;
    if (!member->is_number()) return std::unexpected(wrong_type(key, "a number", *member));
    return as_double(*member);
}

Result<std::optional<std::vector<std::string>>> read_text_list(const json& object, std::string_view key) {
    const json* member = present_member(object, key);
    if (member == nullptr) return std::nullopt;
    if (!member->is_array()) return std::unexpected(wrong_type(key, "an array of strings", *member));
    std::vector<std::string> texts;
    texts.reserve(member->size());
    for (const json& item : *member) {
        if (!item.is_string()) {
            // texts.size() equals the index of the failing item, since every earlier item was
            // pushed. For ["a", 3], item 1 is reported.
            return std::unexpected(Error::json(fmt::format("`{}` item {}: expected a string, found {}", key,
                                                           texts.size(), described(item))));
        }
        texts.push_back(item.get_ref<const std::string&>());
    }
    return texts;
}

Result<std::optional<std::map<std::string, std::string>>> read_text_map(const json& object,
                                                                        std::string_view key) {
    const json* member = present_member(object, key);
    if (member == nullptr) return std::nullopt;
    if (!member->is_object()) return std::unexpected(wrong_type(key, "an object of strings", *member));
    std::map<std::string, std::string> texts;
    // The default object_t is a std::map, so names arrive in sorted order and hinting at end()
    // inserts each one in constant time.
    for (const auto& [name, value] : member->get_ref<const json::object_t&>()) {
        if (!value.is_string()) {
            return std::unexpected(Error::json(
                fmt::format("`{}` key `{}`: expected a string, found {}", key, name, described(value))));
        }
        texts.emplace_hint(texts.end(), name, value.get_ref<const std::string&>());
    }
    return texts;
}

Result<std::optional<JsonValue>> read_json_value(const json& object, std::string_view key) {
    const json* member = present_member(object, key);
    if (member == nullptr) return std::nullopt;
    // The member is copied into a JsonValue whose tree is then shared by every copy of the record.
    return JsonValue(*member);
}

nlohmann::ordered_json write_string_or_number(const std::optional<std::string>& value) {
    if (!value) return nullptr;
    // A present value is always written as a JSON string, even if it was read from a number. 42
    // reads as "42" and is written back as "42".
    return *value;
}

nlohmann::ordered_json write_nan_as_absent(std::optional<double> value) {
    // JSON has no NaN or infinity, so they become null, which reads back as absent.
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

}  // namespace kelvaro::model
