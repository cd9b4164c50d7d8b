#pragma once
// Reads the fields of one wire record from a JSON object and keeps the first
// error. Each key is read with one of three presences:
//
// - Optional: absent or null leaves the field empty;
// - Defaulted: absent keeps the field's default; null is an error;
// - Required: absent or null is an error.
//
// A present value of the wrong JSON type is always an error. The value rules
// are the model's strict readers (json_rules.hpp), for example:
//
//     WireReader in(object);
//     in.read<model::read_text>(wire.symbol, "symbol", Presence::Optional);
//     in.read<model::read_int64>(wire.orderId, "orderId", Presence::Required);
//     return in.finish(std::move(wire));

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/error.hpp"

namespace kelvaro::dxtrade {

enum class Presence { Optional, Defaulted, Required };

// The value stored under `key`, null included; nullptr when the key is absent
// or `object` is not an object.
const nlohmann::json* find_member(const nlohmann::json& object, std::string_view key);

// "`{key}`: missing".
model::Error missing_key(std::string_view key);

class WireReader {
public:
    explicit WireReader(const nlohmann::json& object) : object_(object) {}

    // Reads with a model rule: Result<std::optional<V>>(object, key).
    template <auto Rule, class Field>
    void read(Field& field, std::string_view key, Presence presence) {
        if (error_ || member_for(key, presence) == nullptr) return;
        auto value = Rule(object_, key);
        if (!value) {
            error_ = std::move(value.error());
        } else if (*value) {
            field = std::move(**value);
        }
    }

    // Reads a nested value with a function Result<V>(const json& value).
    template <class Field, class Parse>
    void nested(Field& field, std::string_view key, Presence presence, Parse parse) {
        if (error_) return;
        const nlohmann::json* member = member_for(key, presence);
        if (member == nullptr) return;
        auto value = parse(*member);
        if (!value) {
            error_ = nested_error(key, value.error());
        } else {
            field = std::move(*value);
        }
    }

    template <class Record>
    model::Result<Record> finish(Record record) {
        if (error_) return std::unexpected(std::move(*error_));
        return record;
    }

private:
    // The member to read, or nullptr when there is nothing to read (the
    // field keeps its value) or the presence rule failed (error_ is set).
    const nlohmann::json* member_for(std::string_view key, Presence presence);
    static model::Error nested_error(std::string_view key, const model::Error& inner);

    const nlohmann::json& object_;
    std::optional<model::Error> error_;
};

// Element count of a JSON array; an error for anything else.
model::Result<std::size_t> array_size(const nlohmann::json& array);
const nlohmann::json& array_item(const nlohmann::json& array, std::size_t index);
model::Error item_error(std::size_t index, const model::Error& inner);

// A JSON array of records, each read by `parse` (Result<T>(const json&));
// a non-array or any bad item fails the whole list.
template <class T, class Parse>
model::Result<std::vector<T>> list_of(const nlohmann::json& array, Parse parse) {
    const auto size = array_size(array);
    if (!size) return std::unexpected(size.error());
    std::vector<T> records;
    records.reserve(*size);
    for (std::size_t index = 0; index < *size; ++index) {
        auto record = parse(array_item(array, index));
        if (!record) return std::unexpected(item_error(index, record.error()));
        records.push_back(std::move(*record));
    }
    return records;
}

}  // namespace kelvaro::dxtrade
