#pragma once
// The orders seen in this session, by order key, with the instant each was
// first seen. An entry shares its order with the list it came from (no copy).
// The table order (newest first) and the realized P&L per order are worked
// out once per change of the orders, not once per frame: a frame in which
// nothing changed costs next to nothing, even with 10,000 orders.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/order_list.hpp"
#include "model/records.hpp"

namespace kelvaro::app {

struct SessionOrder {
    std::shared_ptr<const model::Order> order;
    std::chrono::steady_clock::time_point first_seen;
};

using OrderRefs = std::vector<const model::Order*>;
// Realized P&L per order key (first in, first out); the keys view into the orders.
using PnlByKey = std::unordered_map<std::string_view, double>;

class SessionOrders {
public:
    using Map = std::map<std::string, SessionOrder>;
    using const_iterator = Map::const_iterator;

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool contains(const std::string& key) const { return entries_.contains(key); }
    const SessionOrder& at(const std::string& key) const { return entries_.at(key); }
    const_iterator find(const std::string& key) const { return entries_.find(key); }

    // Every change below renews the cached table order and P&L.
    void clear();
    void erase(const std::string& key);
    void insert_or_assign(std::string key, SessionOrder entry);
    void emplace(std::string key, SessionOrder entry);
    // Takes the orders of `list` (an order with a key only): a known key gets
    // the new order and keeps its first-seen instant, a new one is seen `now`.
    // The list taken last, taken again, changes nothing.
    void take(const model::OrderList& list, std::chrono::steady_clock::time_point now);

    // The orders by descending byte order of their sort key (transactionTime,
    // else issueTime, else ""); equal keys keep the map's order.
    const OrderRefs& newest_first() const;
    // The realized P&L of the closing fills, by order key.
    const PnlByKey& realized_pnl() const;
    // The orders not in a final status, in the map's order.
    const OrderRefs& working() const;
    // Counts the changes: equal counts, equal orders.
    std::uint64_t generation() const { return generation_; }

private:
    void changed();

    Map entries_;
    std::uint64_t generation_ = 0;
    // The list taken last; its orders are the entries' (held anyway).
    std::shared_ptr<const std::vector<model::Order>> last_taken_;
    // Worked out on first use after a change.
    mutable std::unique_ptr<OrderRefs> newest_first_;
    mutable std::unique_ptr<PnlByKey> realized_pnl_;
    mutable std::unique_ptr<OrderRefs> working_;
};

}  // namespace kelvaro::app
