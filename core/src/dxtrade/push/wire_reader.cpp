/*
 * Implements the lookup and error helpers behind WireReader and list_of. Member lookup applies the
 * presence rules before any value rule runs. Failures are wrapped through model::nested_error with
 * a prefix: a failing key in backticks, or "item N" for an array element.
 */
#include "dxtrade/push/wire_reader.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "model/json_rules.hpp"

namespace kelvaro::dxtrade {

using nlohmann::json;

const json* find_member(const json& object, std::string_view key) {
    // get_ptr yields nullptr for any non-object value, so an array, a string or null reports every
    // key as absent instead of throwing.
    const auto* members = object.get_ptr<const json::object_t*>();
    if (members == nullptr) return nullptr;
    const auto found = members->find(key);
    return found == members->end() ? nullptr : &found->second;
}

model::Error missing_key(std::string_view key) { return model::Error::json(fmt::format("`{}`: missing", key)); }

const json* WireReader::member_for(std::string_view key, Presence presence) {
    const json* member = find_member(object_, key);
    if (member == nullptr) {
        if (presence == Presence::Required) error_ = missing_key(key);
        return nullptr;
    }
    // Optional treats null like absence, but Defaulted and Required both record a wrong-type error
    // here.
    if (member->is_null()) {
        if (presence != Presence::Optional) error_ = model::wrong_type(key, "a value", *member);
        return nullptr;
    }
    return member;
}

model::Error WireReader::nested_error(std::string_view key, const model::Error& inner) {
    return model::nested_error(fmt::format("`{}`", key), inner);
}

model::Result<std::size_t> array_size(const json& array) {
    if (!array.is_array()) return std::unexpected(model::not_an_array(array));
    return array.size();
}

// Unchecked operator[]; list_of only calls it with an index below array_size.
const json& array_item(const json& array, std::size_t index) { return array[index]; }

model::Error item_error(std::size_t index, const model::Error& inner) {
    return model::nested_error(fmt::format("item {}", index), inner);
}

}  // namespace kelvaro::dxtrade
