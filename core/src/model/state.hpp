#pragma once
// The broker-neutral picture of one broker session. It changes only through
// `apply`, so a state seeded while connecting and one fed by the live stream
// behave the same way.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/events.hpp"
#include "model/market_book.hpp"
#include "model/order_list.hpp"
#include "model/price_trail.hpp"
#include "model/print_history.hpp"
#include "model/records.hpp"

namespace kelvaro::model {

// True when KELVARO_DEBUG is set (to any valid text, the empty text included).
// Read once per process, on the first call; later changes of the environment
// change nothing. It switches the "[state]" trace lines and nothing else.
bool debug_enabled();

class AppState {
public:
    std::optional<Account> current_account;
    std::vector<Account> accounts;
    std::vector<Position> positions;
    OrderList orders;
    std::vector<Instrument> instruments;
    std::unordered_map<std::string, PriceQuote> quotes;
    std::vector<std::string> short_locate_destinations;
    std::vector<ShortLocateRequest> short_locates;
    std::optional<AccountMetrics> metrics;
    std::unordered_map<std::string, AccountMetrics> metrics_cache;
    RouteMap default_routes;
    SettingsMap user_settings;
    std::unordered_map<std::string, std::vector<Position>> pending_positions;
    std::unordered_map<std::string, OrderList> pending_orders;
    // The market panels' data per symbol: the latest order book (Depth), the
    // last prints (TimeAndSale) and the recent trade or mid prices (sparkline).
    std::unordered_map<std::string, MarketBook> books;
    std::unordered_map<std::string, PrintHistory> prints;
    std::unordered_map<std::string, PriceTrail> trails;

    static AppState new_state() { return AppState{}; }

    // Applies one event; the event's lists are moved in. Never fails.
    void apply(BrokerEvent event);

    std::optional<std::string> current_account_id() const;
    // True for an empty id, when no account is current, or for the current account's id.
    bool is_current_account(std::string_view account_id) const;
    // The instrument description of `symbol`, if the broker sent one.
    const Instrument* instrument(std::string_view symbol) const;
    // The price increment of `symbol`'s instrument, if known.
    std::optional<double> price_increment(std::string_view symbol) const;
    // True when the user settings hold "DEFAULT_ORDER_ROUTE_{id} STOCK" for the current account.
    bool has_user_route() const;

private:
    void apply_accounts(event::Accounts&& e);
    void apply_account_switched(event::AccountSwitched&& e);
    void apply_metrics(event::Metrics&& e);
    void apply_positions(event::Positions&& e);
    void apply_orders(event::Orders&& e);
    void apply_instruments(event::Instruments&& e);
    void apply_quote(event::Quote&& e);
    void apply_short_locate_destinations(event::ShortLocateDestinations&& e);
    void apply_short_locate_update(event::ShortLocateUpdate&& e);
    void apply_order_rejected(event::OrderRejected&& e);
    void apply_default_routes(event::DefaultRoutes&& e);
    void apply_user_settings(event::UserSettings&& e);
    void apply_depth(event::Depth&& e);
    void apply_time_and_sale(event::TimeAndSale&& e);
    // Adds the quote's mid price to the symbol's trail while it has no trades.
    void follow_mid(const PriceQuote& quote);
    void fill_missing_symbols(std::vector<Position>& list) const;
};

}  // namespace kelvaro::model
