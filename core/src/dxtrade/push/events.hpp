#pragma once
// Turning decoded push messages into broker events. Pure: consumes the
// message, reads nothing else, never fails.
//
//     for (model::BrokerEvent& event : into_broker_events(std::move(message))) sender.send(std::move(event));

#include <vector>

#include "dxtrade/push/message.hpp"
#include "model/events.hpp"

namespace kelvaro::dxtrade {

// The events of one message, in the order of its lists; empty for Unknown and
// for books that are not "ORDER" books.
std::vector<model::BrokerEvent> into_broker_events(DxTradeMessage&& message);

}  // namespace kelvaro::dxtrade
