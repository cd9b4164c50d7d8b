#pragma once
// Helpers shared by the push decoding tests: a pinned clock and decoding of
// single envelopes.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dxtrade/push/events.hpp"
#include "dxtrade/push/frame.hpp"
#include "dxtrade/push/message.hpp"

namespace kelvaro::dxtrade::test {

// 2023-11-14T22:13:20.123Z
inline constexpr std::int64_t kNowMs = 1'700'000'000'123;
inline constexpr std::string_view kNowText = "2023-11-14T22:13:20Z";

inline std::int64_t fixed_now() { return kNowMs; }

// One message with its Atmosphere length prefix ("12|..."), ASCII text.
inline std::string framed(const std::string& text) { return std::to_string(text.size()) + "|" + text; }

// All messages of one frame, decoded with the pinned clock.
inline std::vector<DxTradeMessage> decode_frame(std::string_view frame) {
    return parse_atmosphere_frame(frame, fixed_now).messages;
}

// The one message of a frame that holds exactly one envelope.
inline DxTradeMessage decode_one(std::string_view envelope) {
    auto messages = decode_frame(envelope);
    if (messages.size() != 1) {
        ADD_FAILURE() << "expected one message from " << envelope << ", got " << messages.size();
        return msg::Unknown{"<none>", model::JsonValue(nullptr)};
    }
    return std::move(messages.front());
}

// An envelope of the given type whose body is the given JSON text.
inline std::string envelope(std::string_view type, std::string_view body) {
    return "{\"type\":\"" + std::string(type) + "\",\"body\":" + std::string(body) + "}";
}

// The payload of kind `Kind`, failing the test when the message is another kind.
template <class Kind>
Kind expect_kind(DxTradeMessage message) {
    if (auto* kind = std::get_if<Kind>(&message)) return std::move(*kind);
    ADD_FAILURE() << "message is kind #" << message.index();
    return Kind{};
}

// The compact body text of an Unknown message of the given type; fails the
// test when the message is another kind or carries another type.
inline std::string unknown_body(const DxTradeMessage& message, std::string_view type) {
    const auto* unknown = std::get_if<msg::Unknown>(&message);
    if (unknown == nullptr) {
        ADD_FAILURE() << "expected Unknown, message is kind #" << message.index();
        return {};
    }
    EXPECT_EQ(unknown->msg_type, type);
    return unknown->body.dump();
}

}  // namespace kelvaro::dxtrade::test
