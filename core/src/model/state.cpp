/*
 * Turns broker events into the session's current state: `apply` sends each event kind to its own
 * handler, and each handler replaces, merges or drops the matching fields. Account events decide
 * which account is current. On a change of account they clear positions and orders and take
 * metrics from `metrics_cache`, which every metrics event with an id fills. Positions and orders
 * that arrive before any account is current wait in `pending_positions` and `pending_orders` until
 * an Accounts event names the current account. Quotes merge per symbol and add mid prices to the
 * symbol's trail until it has trades, and every "[state]" trace line depends on `debug_enabled`.
 */
#include "model/state.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "model/debug_text.hpp"
#include "model/trace.hpp"
#include "model/text.hpp"

namespace kelvaro::model {

bool debug_enabled() {
    // A value that is not well-formed UTF-8 counts as unset, so tracing stays off. The lambda runs
    // once because the language initializes a local static only on the first call.
    static const bool enabled = [] {
        const char* value = std::getenv("KELVARO_DEBUG");
        return value != nullptr && is_valid_utf8(value);
    }();
    return enabled;
}

namespace {

// Writes a "[state]" line only while tracing is on; the text is built lazily.
template <class... Args>
void state_trace(fmt::format_string<Args...> format, Args&&... args) {
    if (!debug_enabled()) return;
    write_trace_line(fmt::format(format, std::forward<Args>(args)...));
}

// Moves the value for `key` out of the map and erases its entry; nullopt and no change when the
// key is absent.
template <class List>
std::optional<typename List::mapped_type> take_entry(List& map, const std::string& key) {
    auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    auto value = std::move(found->second);
    map.erase(found);
    return value;
}

// Returns a copy, so the cache keeps its entry; nullopt when there is no id or nothing is cached
// for it.
std::optional<AccountMetrics> cached_metrics(const std::unordered_map<std::string, AccountMetrics>& cache,
                                             const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    auto found = cache.find(*id);
    if (found == cache.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::optional<std::string> AppState::current_account_id() const {
    if (!current_account) return std::nullopt;
    return current_account->id;
}

bool AppState::is_current_account(std::string_view account_id) const {
    // An empty id marks an event tied to no account, and with no current account every event is
    // taken, so neither case drops data.
    return account_id.empty() || !current_account || current_account->id == account_id;
}

bool AppState::has_user_route() const {
    if (!current_account) return false;
    // Only the key's presence is checked, never its value; for account "A1" the key is
    // "DEFAULT_ORDER_ROUTE_A1 STOCK".
    return user_settings.contains(fmt::format("DEFAULT_ORDER_ROUTE_{} {}", current_account->id, "STOCK"));
}

void AppState::apply(BrokerEvent event) {
    // Any variant alternative without a branch compiles to a no-op, so a new event kind is ignored
    // until a branch is added here.
    std::visit(
        [this](auto&& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, event::Accounts>) apply_accounts(std::move(e));
            else if constexpr (std::is_same_v<E, event::AccountSwitched>) apply_account_switched(std::move(e));
            else if constexpr (std::is_same_v<E, event::Metrics>) apply_metrics(std::move(e));
            else if constexpr (std::is_same_v<E, event::Orders>) apply_orders(std::move(e));
            else if constexpr (std::is_same_v<E, event::Positions>) apply_positions(std::move(e));
            else if constexpr (std::is_same_v<E, event::Instruments>) apply_instruments(std::move(e));
            else if constexpr (std::is_same_v<E, event::Quote>) apply_quote(std::move(e));
            else if constexpr (std::is_same_v<E, event::ShortLocateDestinations>)
                apply_short_locate_destinations(std::move(e));
            else if constexpr (std::is_same_v<E, event::ShortLocateUpdate>) apply_short_locate_update(std::move(e));
            else if constexpr (std::is_same_v<E, event::OrderRejected>) apply_order_rejected(std::move(e));
            else if constexpr (std::is_same_v<E, event::DefaultRoutes>) apply_default_routes(std::move(e));
            else if constexpr (std::is_same_v<E, event::UserSettings>) apply_user_settings(std::move(e));
            // Depth and TimeAndSale feed the market panels and write no trace line.
            else if constexpr (std::is_same_v<E, event::Depth>) apply_depth(std::move(e));
            else if constexpr (std::is_same_v<E, event::TimeAndSale>) apply_time_and_sale(std::move(e));
            // Heartbeat, LinkState and Notice change nothing here:
            // the front end keeps the link state and the notices itself.
        },
        std::move(event));
}

void AppState::apply_accounts(event::Accounts&& e) {
    std::optional<std::string> old_id = current_account_id();
    std::optional<std::string> new_id;
    if (e.current) new_id = e.current->id;
    state_trace("[state] ACCOUNTS: old_current={} new_current={} available={}", dbg(old_id),
                dbg(new_id), e.accounts.size());

    // Going from no account to one, or from one account to another, counts as a change; the old
    // account's positions and orders must not show under the new one.
    if (old_id != new_id) {
        metrics = cached_metrics(metrics_cache, new_id);
        positions.clear();
        orders.clear();
        state_trace("[state] Account changed — metrics_cached={}", metrics.has_value());
    }

    current_account = std::move(e.current);
    accounts = std::move(e.accounts);

    // Parked lists skipped symbol filling when they were parked, so it happens here. Lists parked
    // for any account other than the new current one are thrown away by the clears below; for
    // example, positions parked for "B" are dropped when "A" becomes current.
    if (current_account) {
        const std::string& id = current_account->id;
        if (auto parked = take_entry(pending_positions, id)) {
            fill_missing_symbols(*parked);
            state_trace("[state] Applying {} buffered positions for account {}", parked->size(), id);
            positions = std::move(*parked);
        }
        if (auto parked = take_entry(pending_orders, id)) {
            state_trace("[state] Applying {} buffered orders for account {}", parked->size(), id);
            orders = std::move(*parked);
        }
    }
    pending_positions.clear();
    pending_orders.clear();
}

void AppState::apply_account_switched(event::AccountSwitched&& e) {
    std::optional<std::string> old_id = current_account_id();
    state_trace("[state] ACCOUNT_SWITCHED: old={} new={}", dbg(old_id), e.account_id);

    auto found = std::find_if(accounts.begin(), accounts.end(),
                              [&](const Account& a) { return a.id == e.account_id; });
    // An id missing from `accounts` leaves the whole state unchanged.
    if (found == accounts.end()) {
        state_trace("[state] ACCOUNT_SWITCHED: account {} not found in accounts list", e.account_id);
        return;
    }
    const bool same = old_id == e.account_id;
    current_account = *found;
    // Metrics are reloaded from the cache even on a switch to the same account, while positions
    // and orders are kept in that case.
    metrics = cached_metrics(metrics_cache, e.account_id);
    if (!same) {
        positions.clear();
        orders.clear();
    }
    state_trace("[state] Switched to account {}, same={}, metrics_cached={}", e.account_id, same,
                metrics.has_value());
}

void AppState::apply_metrics(event::Metrics&& e) {
    const bool matches = is_current_account(e.account_id);
    state_trace("[state] ACCOUNT_METRICS accountId={} current={} matches={}", dbg(e.account_id),
                dbg(current_account_id()), matches);
    // Metrics for accounts that are not current are cached too, so a later switch can show them at
    // once; metrics without an id are not cached but still apply, since `is_current_account`
    // accepts an empty id.
    if (!e.account_id.empty()) metrics_cache.insert_or_assign(e.account_id, e.metrics);
    if (matches) {
        state_trace("[state] Metrics values: equity={} bp={} openPl={} dayRpl={}", dbg(e.metrics.equity),
                    dbg(e.metrics.stockBuyingPower), dbg(e.metrics.openPl),
                    dbg(e.metrics.dayClosedPl));
        metrics = std::move(e.metrics);
    }
}

void AppState::apply_positions(event::Positions&& e) {
    // Lists are parked only while no account is current and the event names one; a later list for
    // the same account replaces the parked one. An empty id is applied directly.
    if (!current_account && !e.account_id.empty()) {
        pending_positions.insert_or_assign(std::move(e.account_id), std::move(e.positions));
        return;
    }
    // A list for another account is dropped, not parked.
    if (!is_current_account(e.account_id)) return;
    fill_missing_symbols(e.positions);
    positions = std::move(e.positions);
}

void AppState::apply_orders(event::Orders&& e) {
    if (!current_account && !e.account_id.empty()) {
        pending_orders.insert_or_assign(std::move(e.account_id), std::move(e.orders));
        return;
    }
    if (!is_current_account(e.account_id)) return;
    orders = std::move(e.orders);
}

void AppState::fill_missing_symbols(std::vector<Position>& list) const {
    for (Position& position : list) {
        // Positions that already have a symbol, or have no instrument id to look it up by, are
        // left alone. When no instrument has the wanted id, the symbol stays absent until a later
        // positions event.
        if (position.symbol || !position.positionKey || !position.positionKey->instrumentId) continue;
        const std::string& wanted = *position.positionKey->instrumentId;
        auto found = std::find_if(instruments.begin(), instruments.end(),
                                  [&](const Instrument& i) { return i.id && *i.id == wanted; });
        if (found != instruments.end()) position.symbol = found->symbol;
    }
}

void AppState::apply_instruments(event::Instruments&& e) {
    // Instruments merge by symbol: a match is replaced whole and a new symbol is appended, so the
    // existing order is kept. Within one event, a later duplicate replaces the earlier one.
    for (Instrument& incoming : e.instruments) {
        if (debug_enabled()) {
            // Built only when tracing is on, because the argument text is made before
            // `state_trace` can check.
            std::string fields = incoming.additionalFields ? "Some(" + debug_text(*incoming.additionalFields) + ")"
                                                           : std::string("None");
            state_trace("[state] INSTRUMENT sym={} additionalFields={}", dbg(incoming.symbol), fields);
        }
        auto found = std::find_if(instruments.begin(), instruments.end(),
                                  [&](const Instrument& i) { return i.symbol == incoming.symbol; });
        if (found != instruments.end()) {
            *found = std::move(incoming);
        } else {
            instruments.push_back(std::move(incoming));
        }
    }
}

void AppState::apply_quote(event::Quote&& e) {
    PriceQuote& q = e.quote;
    state_trace("[state] PRICE_UPDATE symbol={} bid={} ask={} last={}", q.symbol, dbg(q.bid),
                dbg(q.ask), dbg(q.last));
    // A whole quote replaces the stored one, so fields it lacks become absent. A partial quote
    // overwrites only the fields it carries: with a stored bid 10 and ask 11, a partial ask 10.5
    // leaves bid 10 and ask 10.5.
    if (e.whole) {
        const auto kept = quotes.insert_or_assign(q.symbol, std::move(q)).first;
        follow_mid(kept->second);
        return;
    }
    // The first quote for a symbol creates an empty entry, whose symbol must then be set.
    auto [entry, inserted] = quotes.try_emplace(q.symbol);
    PriceQuote& kept = entry->second;
    if (inserted) kept.symbol = q.symbol;
    if (q.bid) kept.bid = q.bid;
    if (q.ask) kept.ask = q.ask;
    if (q.last) kept.last = q.last;
    if (q.time) kept.time = q.time;
    if (q.volume) kept.volume = q.volume;
    if (q.bid_size) kept.bid_size = q.bid_size;
    if (q.ask_size) kept.ask_size = q.ask_size;
    if (q.last_size) kept.last_size = q.last_size;
    // Called after the merge, so the mid uses the merged bid and ask, not just the fields of this
    // update.
    follow_mid(kept);
}

void AppState::follow_mid(const PriceQuote& quote) {
    if (!quote.bid || !quote.ask) return;
    const double bid = *quote.bid;
    const double ask = *quote.ask;
    // Both sides must be finite and positive; a one-sided or zero quote adds nothing and creates
    // no trail.
    if (!std::isfinite(bid) || !std::isfinite(ask) || bid <= 0.0 || ask <= 0.0) return;
    auto trail = trails.find(quote.symbol);
    // Once the trail's source is trades, mids are ignored, so the trail never mixes trades with
    // mids.
    if (trail != trails.end() && trail->second.source() == PriceTrail::Source::Trades) return;
    // A quote carries no time of its own (IBKR's is the last trade's): a mid
    // is stamped with the wall clock when it is seen.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    if (trail == trails.end()) trail = trails.try_emplace(quote.symbol).first;
    // Bid 10.00 and ask 10.02 add a mid of 10.01 at the current time in milliseconds.
    trail->second.add_mid(now.count(), (bid + ask) / 2.0);
}

void AppState::apply_depth(event::Depth&& e) {
    if (e.symbol.empty()) return;
    // The first depth event for a symbol creates its book.
    books[e.symbol].apply(std::move(e.bids), std::move(e.asks));
}

void AppState::apply_time_and_sale(event::TimeAndSale&& e) {
    // Prints without a symbol, or with a non-finite or non-positive price, touch neither the trail
    // nor the print history.
    if (e.symbol.empty() || !std::isfinite(e.price) || e.price <= 0.0) return;
    const auto quote = quotes.find(e.symbol);
    // The side is judged against the stored quote, or against no quote (nullptr) when none has
    // arrived for the symbol.
    const PrintSide side = classify_print(e.price, quote == quotes.end() ? nullptr : &quote->second);
    // A trade keeps the event's own time, unlike a mid, which is stamped with the wall clock.
    trails[e.symbol].add_trade(e.time, e.price);
    prints[e.symbol].add(Print{.time = e.time,
                               .price = e.price,
                               .size = e.size,
                               .exchange = std::move(e.exchange),
                               .side = side});
}

void AppState::apply_short_locate_destinations(event::ShortLocateDestinations&& e) {
    state_trace("[state] SHORT_LOCATE_DESTINATIONS: {}", dbg(e.destinations));
    short_locate_destinations = std::move(e.destinations);
}

void AppState::apply_short_locate_update(event::ShortLocateUpdate&& e) {
    ShortLocateRequest& r = e.request;
    state_trace("[state] SHORT_LOCATE_UPDATE: id={} symbol={} status={}", r.id, r.symbol, display_name(r.status));
    // Locate requests are matched by id: a known id is replaced whole and a new one is appended.
    auto found = std::find_if(short_locates.begin(), short_locates.end(),
                              [&](const ShortLocateRequest& s) { return s.id == r.id; });
    if (found != short_locates.end()) {
        *found = std::move(r);
    } else {
        short_locates.push_back(std::move(r));
    }
}

void AppState::apply_order_rejected(event::OrderRejected&& e) {
    state_trace("[state] ORDER_REJECTION: code={} symbol={} reason={}", e.code, e.symbol, e.reason);
    // An order matches by code (its order code or order id), or by symbol when it is already
    // "REJECTED". When both the code and the symbol are empty, nothing matches and nothing
    // changes.
    const auto matches = [&e](const Order& order) {
        if (!e.code.empty() && (order.orderCode == e.code || order.orderId == e.code)) return true;
        return !e.symbol.empty() && order.instrument == e.symbol && order.status == "REJECTED";
    };
    // The list is shared with the journal and the order table: it is copied
    // only when a reason is to be written into it.
    if (std::ranges::none_of(orders, matches)) return;
    orders.change([&](std::vector<Order>& list) {
        for (Order& order : list) {
            if (matches(order)) order.rejectReason = e.reason;
        }
    });
}

void AppState::apply_default_routes(event::DefaultRoutes&& e) {
    state_trace("[state] DEFAULT_ROUTES: {}", dbg(e.routes));
    // The routes are replaced as a whole, so routes missing from the event are gone.
    default_routes = std::move(e.routes);
}

void AppState::apply_user_settings(event::UserSettings&& e) {
    state_trace("[state] USER_SETTINGS: {} keys", e.settings.size());
    // Replaced as a whole, so a key missing from the event disappears, and `has_user_route` then
    // turns false.
    user_settings = std::move(e.settings);
}

// A linear search that returns the first match. The pointer refers into `instruments`, so an
// `apply` that appends to that vector can leave it dangling.
const Instrument* AppState::instrument(std::string_view symbol) const {
    for (const Instrument& candidate : instruments)
        if (candidate.symbol == symbol) return &candidate;
    return nullptr;
}

std::optional<double> AppState::price_increment(std::string_view symbol) const {
    const Instrument* found = instrument(symbol);
    // Nullopt both for an unknown symbol and for an instrument without an increment.
    return found != nullptr ? found->priceIncrement : std::nullopt;
}

}  // namespace kelvaro::model
