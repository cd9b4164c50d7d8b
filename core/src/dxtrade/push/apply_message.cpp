/*
 * Converts one push message into broker events and applies each in order.
 */
#include "dxtrade/push/apply_message.hpp"

#include "dxtrade/push/events.hpp"

namespace kelvaro::dxtrade {

void apply_message(model::AppState& state, DxTradeMessage&& message) {
    for (model::BrokerEvent& event : into_broker_events(std::move(message))) state.apply(std::move(event));
}

}  // namespace kelvaro::dxtrade
