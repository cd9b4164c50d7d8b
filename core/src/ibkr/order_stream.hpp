#pragma once
// The order stream: every change of one order, as TWS reports it on the
// order-update subscription, becomes an Orders event that carries that one
// order under its own account (so an order of another account is journalled
// under that account and never shown under the current one).
//
// Errors with an order id: a refusal (201, 110, 103, 200, ...) makes the
// order REJECTED with "code: text" as its reason, sent as Orders and as
// OrderRejected; warnings (399, the 2100 range) become Notices.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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
//
// TWS's reports carry no time of change: each order sent is stamped
// (transactionTime, UTC) with the time this join saw its last change; a
// report that repeats the order as it was keeps the earlier time.
class OrderUpdateJoin {
public:
    // Epoch milliseconds now; the system clock unless a test sets its own.
    using Clock = std::function<std::int64_t()>;
    explicit OrderUpdateJoin(Clock now_ms = system_now_ms);

    // The order to send for this update, if any.
    std::optional<model::Order> take(tws::IncomingMessage update);
    // An order this client placed, known before TWS reports it.
    void know(tws::OpenOrder placed);
    bool knows(int order_id) const { return orders_.contains(order_id); }
    // The order refused with this notice, as the join knows it.
    std::optional<model::Order> reject(const tws::ErrorNotice& notice);

private:
    static std::int64_t system_now_ms();
    // Sets the order's time: now when it differs from what was last sent for
    // its id, else the time sent then.
    model::Order stamped(int id, model::Order order);

    Clock now_ms_;
    std::map<int, tws::OpenOrder> orders_;
    std::map<int, tws::OrderStatus> statuses_;
    std::map<int, model::Order> sent_;
};

// What an error with an order id means for that order.
enum class OrderErrorKind { Cancelled, Warning, Rejected };
OrderErrorKind classify_order_error(int code);

// Runs until `shutdown` is set, the subscription ends (connection lost) or
// the receiver is gone. It waits at most `idle_sleep` for each update, so the
// shutdown flag and the receiver are checked that often.
void stream_order_updates(tws::Subscription& updates, const IbkrHandle& handle,
                          const model::Sender<model::BrokerEvent>& sender, const std::atomic<bool>& shutdown,
                          std::chrono::milliseconds idle_sleep = std::chrono::milliseconds(100));

}  // namespace kelvaro::ibkr
