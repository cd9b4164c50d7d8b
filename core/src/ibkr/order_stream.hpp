#pragma once
// The order stream: every change of one order, as TWS reports it on the
// order-update subscription, becomes an Orders event that carries that one
// order under the current account.

#include <atomic>
#include <chrono>
#include <map>
#include <optional>

#include "ibkr/handle.hpp"
#include "model/channel.hpp"
#include "model/events.hpp"
#include "tws/subscription.hpp"

namespace kelvaro::ibkr {

// Joins open-order and order-status reports by order id for the life of the
// stream. A status that comes before its order's open-order report is kept
// and used once that report arrives.
class OrderUpdateJoin {
public:
    // The order to send for this update, if any.
    std::optional<model::Order> take(tws::IncomingMessage update);

private:
    std::map<int, tws::OpenOrder> orders_;
    std::map<int, tws::OrderStatus> statuses_;
};

// Runs until `shutdown` is set or the receiver is gone. The subscription is
// polled without waiting; when it has nothing (or has ended) the loop sleeps
// `idle_sleep`.
void stream_order_updates(tws::Subscription& updates, const IbkrHandle& handle,
                          const model::Sender<model::BrokerEvent>& sender, const std::atomic<bool>& shutdown,
                          std::chrono::milliseconds idle_sleep = std::chrono::milliseconds(100));

}  // namespace kelvaro::ibkr
