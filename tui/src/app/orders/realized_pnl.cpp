// Realized profit and loss, first in, first out: opening fills become lots in
// a queue per instrument, closing fills consume the oldest lots first.
#include <algorithm>
#include <cmath>

#include "app/orders/order_list.hpp"

namespace kelvaro::app {
namespace {

struct Lot {
    double price;
    double quantity;
};

// Lots of one instrument, the front one at `front`.
struct LotQueue {
    std::vector<Lot> lots;
    std::size_t front = 0;

    bool empty() const { return front == lots.size(); }
};

using Queues = std::unordered_map<std::string_view, LotQueue>;

// A lot whose quantity falls below this is used up.
constexpr double exhausted_lot = 0.0001;

bool first_leg_effect_is(const model::Order& order, std::string_view effect) {
    return order.legs && !order.legs->empty() && order.legs->front().positionEffect == effect;
}

bool is_opening_fill(const model::Order& order) {
    return first_leg_effect_is(order, "OPENING") && is_final_status(order.status) && order.averagePrice &&
           order.filledQuantity && *order.filledQuantity != 0.0 && order.instrument && !order.instrument->empty();
}

bool is_closing_fill(const model::Order& order) {
    return first_leg_effect_is(order, "CLOSING") && is_final_status(order.status) && order.averagePrice &&
           order.filledQuantity && std::abs(*order.filledQuantity) > 0.0;
}

Queues opening_lots(std::span<const model::Order* const> orders) {
    Queues queues;
    for (const model::Order* order : orders) {
        if (!is_opening_fill(*order)) continue;
        queues[*order->instrument].lots.push_back(Lot{*order->averagePrice, std::abs(*order->filledQuantity)});
    }
    return queues;
}

// Consumes lots for one closing fill and returns the P&L of the matched part.
double match_closing_fill(const model::Order& closing, LotQueue& queue) {
    const double close_price = *closing.averagePrice;
    // A closing BUY covers a short: the gain is what the short was opened above the close.
    const bool covers_short = closing.side == "BUY";
    double remaining = std::abs(*closing.filledQuantity);
    double pnl = 0.0;
    while (remaining > 0.0 && !queue.empty()) {
        Lot& lot = queue.lots[queue.front];
        const double matched = std::min(remaining, lot.quantity);
        pnl += covers_short ? matched * (lot.price - close_price) : matched * (close_price - lot.price);
        lot.quantity -= matched;
        remaining -= matched;
        if (lot.quantity < exhausted_lot) ++queue.front;
    }
    return pnl;
}

}  // namespace

PnlByKey realized_pnl_by_key(std::span<const model::Order* const> orders_oldest_first) {
    // Every opening fill is queued before any closing fill is matched.
    Queues queues = opening_lots(orders_oldest_first);
    PnlByKey pnl_by_key;
    for (const model::Order* order : orders_oldest_first) {
        if (!is_closing_fill(*order)) continue;
        const std::optional<std::string_view> key = order_key_view(*order);
        if (!key || key->empty() || !order->instrument) continue;
        const auto queue = queues.find(*order->instrument);
        if (queue == queues.end()) continue;
        pnl_by_key.insert_or_assign(*key, match_closing_fill(*order, queue->second));
    }
    return pnl_by_key;
}

std::map<std::string, double> realized_pnl(const std::vector<model::Order>& orders_oldest_first) {
    OrderRefs refs;
    refs.reserve(orders_oldest_first.size());
    for (const model::Order& order : orders_oldest_first) refs.push_back(&order);
    std::map<std::string, double> result;
    for (const auto& [key, pnl] : realized_pnl_by_key(refs)) result.emplace(std::string(key), pnl);
    return result;
}

}  // namespace kelvaro::app
