/*
 * Keeps the session's orders in a key-ordered map and serves three views from lazy caches: the
 * newest-first table order, the realized P&L over its oldest-first reversal, and the non-final
 * working orders. Every mutator ends in changed(), which bumps the generation and destroys all
 * three caches, so the next read rebuilds them. A reference returned by a view must not be kept
 * across a change.
 */
#include "app/orders/session_orders.hpp"

#include <algorithm>
#include <utility>

#include "app/app.hpp"
#include "app/orders/order_list.hpp"

namespace kelvaro::app {

void SessionOrders::changed() {
    ++generation_;
    newest_first_.reset();
    realized_pnl_.reset();
    working_.reset();
}

void SessionOrders::clear() {
    entries_.clear();
    // Forgetting the last list lets take() accept that same list again after a clear; otherwise
    // the map would stay empty.
    last_taken_.reset();
    changed();
}

void SessionOrders::erase(const std::string& key) {
    entries_.erase(key);
    changed();
}

void SessionOrders::insert_or_assign(std::string key, SessionOrder entry) {
    entries_.insert_or_assign(std::move(key), std::move(entry));
    changed();
}

void SessionOrders::emplace(std::string key, SessionOrder entry) {
    entries_.emplace(std::move(key), std::move(entry));
    changed();
}

void SessionOrders::take(const model::OrderList& list, std::chrono::steady_clock::time_point now) {
    // The state's list is taken on every frame: the same list again changes nothing.
    if (list.empty() || list.shared() == last_taken_) return;
    last_taken_ = list.shared();
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::optional<std::string> key = order_key(list[i]);
        // Orders with no key, or an empty one, are never stored.
        if (!key || key->empty()) continue;
        auto found = entries_.find(*key);
        if (found != entries_.end()) {
            found->second.order = list.share(i);  // the first-seen instant stays
        } else {
            entries_.emplace(std::move(*key), SessionOrder{list.share(i), now});
        }
    }
    changed();
}

const OrderRefs& SessionOrders::newest_first() const {
    if (!newest_first_) {
        // Sorting (key, order) pairs keeps the comparisons away from the order records.
        std::vector<std::pair<std::string_view, const model::Order*>> keyed;
        keyed.reserve(entries_.size());
        // An order with neither time gets the empty key, which is the smallest, so it ends up last
        // in the newest-first order.
        for (const auto& [key, entry] : entries_) keyed.emplace_back(order_sort_key(*entry.order), entry.order.get());
        // std::string_view compares like memcmp: byte order.
        std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) { return a.first > b.first; });
        auto refs = std::make_unique<OrderRefs>();
        refs->reserve(keyed.size());
        for (const auto& [sort_key, order] : keyed) refs->push_back(order);
        newest_first_ = std::move(refs);
    }
    return *newest_first_;
}

const PnlByKey& SessionOrders::realized_pnl() const {
    // The P&L runs oldest first so that lots open before the fills that close them; this also
    // builds newest_first() if it is not cached.
    if (!realized_pnl_) realized_pnl_ = std::make_unique<PnlByKey>(realized_pnl_by_key(oldest_first(newest_first())));
    return *realized_pnl_;
}

const OrderRefs& SessionOrders::working() const {
    if (!working_) {
        auto refs = std::make_unique<OrderRefs>();
        for (const auto& [key, entry] : entries_) {
            if (!is_final_status(entry.order->status)) refs->push_back(entry.order.get());
        }
        working_ = std::move(refs);
    }
    return *working_;
}

}  // namespace kelvaro::app
