/*
 * Turns one frame part into a WsEnvelope by strict parsing, moving type, accountId and body out of
 * the parsed object, and renders account ids as text.
 */
#include "dxtrade/push/envelope.hpp"

#include <nlohmann/json.hpp>

#include "model/json_strict.hpp"

namespace kelvaro::dxtrade {
namespace {

using nlohmann::json;

// Moves the member out of the object; null when it is absent.
json take_member(json::object_t& members, std::string_view key) {
    const auto found = members.find(key);
    if (found == members.end()) return nullptr;
    return std::move(found->second);
}

}  // namespace

std::optional<WsEnvelope> decode_envelope(std::string_view part) {
    auto parsed = model::parse_json_strict(part);
    if (!parsed) return std::nullopt;
    // Valid JSON that is an array or a scalar gives none here.
    auto* members = parsed->get_ptr<json::object_t*>();
    if (members == nullptr) return std::nullopt;
    const auto type = members->find("type");
    if (type == members->end() || !type->second.is_string()) return std::nullopt;
    // Members are moved out of the parsed value, which is discarded on return.
    return WsEnvelope{
        .type = std::move(type->second.get_ref<std::string&>()),
        .accountId = model::JsonValue(take_member(*members, "accountId")),
        .body = model::JsonValue(take_member(*members, "body")),
    };
}

std::string value_to_string(const json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get_ref<const std::string&>();
    // A numeric id 123 gives "123"; replace keeps invalid UTF-8 from throwing.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace kelvaro::dxtrade
