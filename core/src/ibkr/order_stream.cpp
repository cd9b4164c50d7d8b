/*
 * Turns the order-update subscription into one Orders event per changed order. Each message's
 * order id is checked against the OrderUpdateJoin, and an order this client placed is seeded into
 * it first. Error notices are classified as ignored, warning or rejection. Open-order and status
 * reports are noted in the handle's known orders and then joined into one model::Order that is
 * stamped with a change time. Repeats are suppressed, so the receiver sees an order only when
 * something in it changed.
 */
#include "ibkr/order_stream.hpp"

#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ibkr/order_conversion.hpp"
#include "model/time_text.hpp"
#include "model/trace.hpp"

namespace kelvaro::ibkr {
namespace {

// The order id a message is about, 0 when none.
int order_id_of(const tws::OpenOrder& m) { return m.order_id; }
int order_id_of(const tws::OrderStatus& m) { return m.order_id; }
int order_id_of(const tws::ErrorNotice& m) { return m.id; }
// Every other message type maps to 0, which the stream loop treats as no order, so no placed order
// is looked up for it.
template <class Other>
int order_id_of(const Other& /*unused*/) {
    return 0;
}

}  // namespace

OrderUpdateJoin::OrderUpdateJoin(Clock now_ms) : now_ms_(std::move(now_ms)) {}

std::int64_t OrderUpdateJoin::system_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

model::Order OrderUpdateJoin::stamped(int id, model::Order order) {
    const auto previous = sent_.find(id);
    if (previous != sent_.end()) {
        // The previous time is copied in before comparing, so the time field alone never makes two
        // otherwise equal orders differ; an unchanged order returns without touching sent_.
        order.transactionTime = previous->second.transactionTime;
        if (order == previous->second) return order;
    }
    // A new or changed order gets the clock's time, and sent_ remembers it as the baseline for the
    // next comparison.
    order.transactionTime = model::epoch_ms_to_iso(now_ms_());
    sent_.insert_or_assign(id, order);
    return order;
}

std::optional<model::Order> OrderUpdateJoin::take(tws::IncomingMessage update) {
    if (auto* report = std::get_if<tws::OpenOrder>(&update)) {
        const int id = report->order_id;
        // The report replaces any earlier one for this id; a stored status, if any, is joined in,
        // otherwise the order converts without one.
        const auto& stored = orders_.insert_or_assign(id, std::move(*report)).first->second;
        const auto status = statuses_.find(id);
        return stamped(id, order_from_ibkr(stored, status == statuses_.end() ? nullptr : &status->second));
    }
    if (auto* status = std::get_if<tws::OrderStatus>(&update)) {
        const int id = status->order_id;
        const auto& stored = statuses_.insert_or_assign(id, std::move(*status)).first->second;
        const auto report = orders_.find(id);
        // A status alone cannot build an order, so nothing is sent yet.
        if (report == orders_.end()) return std::nullopt;
        return stamped(id, order_from_ibkr(report->second, &stored));
    }
    // Executions, commissions and notices change no order record.
    return std::nullopt;
}

void OrderUpdateJoin::know(tws::OpenOrder placed) {
    const int id = placed.order_id;
    // try_emplace leaves a report TWS already sent untouched, so the placed copy only fills a gap.
    orders_.try_emplace(id, std::move(placed));
}

std::optional<model::Order> OrderUpdateJoin::reject(const tws::ErrorNotice& notice) {
    const auto report = orders_.find(notice.id);
    if (report == orders_.end()) return std::nullopt;
    // The Rejected status keeps the filled and remaining quantities of the last status, so a
    // partly filled order keeps its fill. It replaces the stored status, so a later report for
    // this id joins with Rejected.
    tws::OrderStatus rejected{.order_id = notice.id, .status = "Rejected"};
    if (const auto status = statuses_.find(notice.id); status != statuses_.end()) {
        rejected.filled = status->second.filled;
        rejected.remaining = status->second.remaining;
    }
    statuses_.insert_or_assign(notice.id, rejected);
    model::Order order = order_from_ibkr(report->second, &rejected);
    order.rejectReason = fmt::format("{}: {}", notice.code, notice.message);
    return stamped(notice.id, std::move(order));
}

OrderErrorKind classify_order_error(int code) {
    // take_order_error sends nothing at all for Cancelled.
    if (code == 202) return OrderErrorKind::Cancelled;
    // 399 (order held or warned), the 2100 range and the cancel refusals
    // (the cancel itself reports those) leave the order as it is.
    if (code == 399 || (code >= 2100 && code < 2200) || code == 10147 || code == 10148 || code == 161)
        return OrderErrorKind::Warning;
    // Every other code, including unrecognised ones, counts as a refusal.
    return OrderErrorKind::Rejected;
}

namespace {

using EventSender = model::Sender<model::BrokerEvent>;

bool send_order(const EventSender& sender, const IbkrHandle& handle, model::Order order) {
    // Same fallback as orders_by_account: a missing or empty account goes to the current account.
    std::string account_id = order.account && !order.account->empty() ? *order.account : handle.current_account();
    std::vector<model::Order> one{std::move(order)};
    // False means the receiver is gone, and every caller then stops the stream.
    return sender.send(model::event::Orders{std::move(account_id), std::move(one)}).has_value();
}

bool take_order_error(OrderUpdateJoin& join, const tws::ErrorNotice& notice, const IbkrHandle& handle,
                      const EventSender& sender) {
    switch (classify_order_error(notice.code)) {
    case OrderErrorKind::Cancelled: return true;
    case OrderErrorKind::Warning:
        return sender.send(model::event::Notice{model::event::NoticeSeverity::Warning,
                                                fmt::format("Order {}: {} ({})", notice.id, notice.message, notice.code)}).has_value();
    case OrderErrorKind::Rejected: break;
    }
    const std::string reason = fmt::format("{}: {}", notice.code, notice.message);
    model::write_trace_line(fmt::format("[order] IBKR order {} rejected: {}", notice.id, reason));
    std::string symbol;
    // A refusal of an order the join does not know still sends OrderRejected, with an empty
    // symbol, but no Orders event.
    if (auto order = join.reject(notice)) {
        handle.known_orders().note(tws::OrderStatus{.order_id = notice.id, .status = "Rejected"});
        symbol = order->instrument.value_or("");
        if (!send_order(sender, handle, std::move(*order))) return false;
    }
    return sender.send(model::event::OrderRejected{std::to_string(notice.id), std::move(symbol), reason}).has_value();
}

}  // namespace

void stream_order_updates(tws::Subscription& updates, const IbkrHandle& handle, const EventSender& sender,
                          const std::atomic<bool>& shutdown, std::chrono::milliseconds idle_sleep) {
    OrderUpdateJoin join;
    while (!shutdown.load()) {
        auto update = updates.next_for(idle_sleep);
        if (!update) {
            // The connection is gone: no update will come any more.
            if (updates.ended()) return;
            // Nothing to send means no send could notice a dropped receiver.
            if (!sender.receiver_alive()) return;
            continue;
        }
        // Ids of 0 (non-order messages) and negative ids skip the placed-order lookup.
        const int id = std::visit([](const auto& m) { return order_id_of(m); }, *update);
        if (id > 0 && !join.knows(id)) {
            // Seeding before the message is handled lets a status or rejection of a freshly placed
            // order produce an order at once, instead of waiting for TWS's open-order report.
            if (auto placed = handle.placed_order(id)) join.know(std::move(*placed));
        }
        if (const auto* notice = std::get_if<tws::ErrorNotice>(&*update)) {
            if (!take_order_error(join, *notice, handle, sender)) return;
            // Notices never reach join.take or the known-orders notes.
            continue;
        }
        // Kept beyond this connection: after a reconnect they tell which
        // orders were still working (order_settlement.hpp).
        if (const auto* report = std::get_if<tws::OpenOrder>(&*update)) handle.known_orders().note(*report);
        if (const auto* status = std::get_if<tws::OrderStatus>(&*update)) handle.known_orders().note(*status);
        auto order = join.take(std::move(*update));
        if (!order) continue;
        if (!send_order(sender, handle, std::move(*order))) return;
    }
}

}  // namespace kelvaro::ibkr
