#pragma once
// The JSON envelope of one push message: {"type": ..., "accountId": ...,
// "body": ...}. parse_atmosphere_frame (frame.hpp) uses it for every JSON
// part of a frame:
//
//     if (auto envelope = decode_envelope(part)) messages.push_back(std::move(*envelope).into_message());

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "dxtrade/push/clock.hpp"
#include "dxtrade/push/message.hpp"
#include "model/json_value.hpp"

namespace kelvaro::dxtrade {

struct WsEnvelope {
    std::string type;
    model::JsonValue accountId;  // null when absent
    model::JsonValue body;       // null when absent

    // The message by the envelope's type (compared exactly). A body that does
    // not decode as that type, and a type this client does not know, give
    // Unknown with the envelope's type and body. `now` stamps short-locate
    // requests that come without a creation time.
    DxTradeMessage into_message(UtcNowMs now = system_utc_now_ms) &&;
};

// The envelope of one frame part: a single JSON object (white space around it
// allowed, no repeated key anywhere) whose "type" is a text. None otherwise.
std::optional<WsEnvelope> decode_envelope(std::string_view part);

// The account text of a JSON value: null gives empty text, a string its
// content, anything else its compact JSON text (numbers as the JSON writer
// prints them).
std::string value_to_string(const nlohmann::json& value);

}  // namespace kelvaro::dxtrade
