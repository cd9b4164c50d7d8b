#pragma once
// Splitting one text frame of the push connection. Frames are Atmosphere
// frames with message-size tracking: parts separated by "|", each a length
// (digits, unused), the tracking id, or one JSON envelope.
//
//     auto [tracking_id, messages] = parse_atmosphere_frame(frame_text);
//     if (tracking_id) remember(*tracking_id);
//     for (DxTradeMessage& message : messages)
//         for (model::BrokerEvent& event : into_broker_events(std::move(message))) send(std::move(event));

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxtrade/push/clock.hpp"
#include "dxtrade/push/message.hpp"

namespace kelvaro::dxtrade {

struct AtmosphereFrame {
    std::optional<std::string> tracking_id;
    std::vector<DxTradeMessage> messages;  // in the order of the parts
};

// Never fails: parts that are not a length, the first tracking id, or a
// decodable envelope are skipped. `now` stamps short-locate requests that
// come without a creation time.
AtmosphereFrame parse_atmosphere_frame(std::string_view frame, UtcNowMs now = system_utc_now_ms);

// Exactly 36 bytes of hyphens, decimal digits and the letters a-f / A-F.
bool is_tracking_id(std::string_view part);

}  // namespace kelvaro::dxtrade
