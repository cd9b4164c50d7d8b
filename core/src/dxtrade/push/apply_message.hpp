#pragma once
// Applies a decoded push message straight to a state, as the push handshake
// does while a session is being set up:
//
//     for (DxTradeMessage& message : parse_atmosphere_frame(text).messages) apply_message(state, std::move(message));

#include "dxtrade/push/message.hpp"
#include "model/state.hpp"

namespace kelvaro::dxtrade {

// Converts with into_broker_events and applies each event in order.
void apply_message(model::AppState& state, DxTradeMessage&& message);

}  // namespace kelvaro::dxtrade
