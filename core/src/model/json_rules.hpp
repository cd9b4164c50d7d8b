#pragma once
// The rules by which record fields are read from a JSON object and written
// back. Every reader takes the object and a key; an absent key and a JSON
// null are the same and give an absent field.
//
// - string-or-number: a string as it is, a number as its shortest decimal
//   text, a boolean, array or object as its compact JSON text;
// - NaN-as-absent: only a JSON number gives a value, anything else is absent;
// - strict readers: any other type fails the whole record with Error::json
//   naming the key and the expected type.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/error.hpp"
#include "model/json_value.hpp"

namespace kelvaro::model {

// The value stored under `key`, or nullptr when the key is absent, its value
// is null, or `object` is not an object.
const nlohmann::json* present_member(const nlohmann::json& object, std::string_view key);

// Lenient rules: never an error.
std::optional<std::string> read_string_or_number(const nlohmann::json& object, std::string_view key);
std::optional<double> read_nan_as_absent(const nlohmann::json& object, std::string_view key);

// Strict rules.
Result<std::optional<std::string>> read_text(const nlohmann::json& object, std::string_view key);
Result<std::optional<bool>> read_bool(const nlohmann::json& object, std::string_view key);
// A JSON integer that fits; a fraction, exponent form or larger value fails.
Result<std::optional<std::int64_t>> read_int64(const nlohmann::json& object, std::string_view key);
Result<std::optional<std::int32_t>> read_int32(const nlohmann::json& object, std::string_view key);
// Any JSON number; integers are converted.
Result<std::optional<double>> read_double(const nlohmann::json& object, std::string_view key);
Result<std::optional<std::vector<std::string>>> read_text_list(const nlohmann::json& object,
                                                               std::string_view key);
Result<std::optional<std::map<std::string, std::string>>> read_text_map(const nlohmann::json& object,
                                                                        std::string_view key);
// Any JSON value except null, kept as received.
Result<std::optional<JsonValue>> read_json_value(const nlohmann::json& object, std::string_view key);

// Error::json for a member of the wrong type, for example
// "`version`: expected a 64-bit integer, found string".
Error wrong_type(std::string_view key, std::string_view expected, const nlohmann::json& found);
// Error::json for a whole value that is not an object, or not an array.
Error not_an_object(const nlohmann::json& found);
Error not_an_array(const nlohmann::json& found);
// The error of a nested value, prefixed with where it sits: "{context}: {error}".
Error nested_error(std::string_view context, const Error& inner);

// Writing rules. string-or-number: absent as null, present as a JSON string.
// NaN-as-absent: absent, NaN and the infinities as null, else a JSON number.
nlohmann::ordered_json write_string_or_number(const std::optional<std::string>& value);
nlohmann::ordered_json write_nan_as_absent(std::optional<double> value);

// Reads the fields of one record from one JSON object and keeps the first
// error; once an error is kept, later reads leave their fields alone.
//
//     FieldReader in(object);
//     in.read<read_text>(order.account, "account");
//     in.string_or_number(order.orderId, "orderId");
//     return in.finish(std::move(order));
class FieldReader {
public:
    explicit FieldReader(const nlohmann::json& object) : object_(object) {}

    template <auto Reader, class Field>
    void read(Field& field, std::string_view key) {
        if (error_) return;
        auto value = Reader(object_, key);
        if (value) {
            field = std::move(*value);
        } else {
            error_ = std::move(value.error());
        }
    }

    void string_or_number(std::optional<std::string>& field, std::string_view key) {
        field = read_string_or_number(object_, key);
    }
    void nan_as_absent(std::optional<double>& field, std::string_view key) {
        field = read_nan_as_absent(object_, key);
    }

    // Reads a nested value with a function that returns Result<T>.
    template <class Field, class Parse>
    void nested(Field& field, std::string_view key, Parse parse) {
        if (error_) return;
        const nlohmann::json* member = present_member(object_, key);
        if (member == nullptr) return;
        auto value = parse(*member);
        if (value) {
            field = std::move(*value);
        } else {
            error_ = nested_error(quoted_key(key), value.error());
        }
    }

    template <class Record>
    Result<Record> finish(Record record) {
        if (error_) return std::unexpected(std::move(*error_));
        return record;
    }

private:
    static std::string quoted_key(std::string_view key) { return "`" + std::string(key) + "`"; }

    const nlohmann::json& object_;
    std::optional<Error> error_;
};

}  // namespace kelvaro::model
