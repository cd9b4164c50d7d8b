#pragma once
// The values an adapter's stream sends to the front end, one kind of change each.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/order_list.hpp"
#include "model/records.hpp"

namespace kelvaro::model {

struct DepthLevel {
    double price = 0.0;
    std::int64_t size = 0;
    std::vector<std::pair<std::string, std::int64_t>> exchanges;

    bool operator==(const DepthLevel&) const = default;
};

using RouteMap = std::map<std::string, std::map<std::string, std::string>>;
using SettingsMap = std::map<std::string, std::string>;

namespace event {

struct Accounts {
    std::vector<Account> accounts;
    std::optional<Account> current;
};
struct AccountSwitched {
    std::string account_id;
};
struct Metrics {
    AccountMetrics metrics;
    std::string account_id;
};
struct Orders {
    std::string account_id;
    OrderList orders;
};
struct Positions {
    std::string account_id;
    std::vector<Position> positions;
};
struct Instruments {
    std::vector<Instrument> instruments;
};
// A quote update: the fields it sets replace those kept, the others stay.
// A `whole` quote is the complete picture of the symbol instead: a field it
// leaves unset has no value now (e.g. no bid) and is cleared.
struct Quote {
    PriceQuote quote;
    bool whole = false;
};
struct ShortLocateDestinations {
    std::vector<std::string> destinations;
};
struct ShortLocateUpdate {
    ShortLocateRequest request;
};
struct OrderRejected {
    std::string code;
    std::string symbol;
    std::string reason;
};
struct Depth {
    std::string symbol;
    std::vector<DepthLevel> bids;
    std::vector<DepthLevel> asks;
};
struct TimeAndSale {
    std::string symbol;
    std::string exchange;
    std::int64_t time = 0;
    double price = 0.0;
    double size = 0.0;
};
struct DefaultRoutes {
    RouteMap routes;
};
struct UserSettings {
    SettingsMap settings;
};
struct Heartbeat {};

// The health of the link to the broker, as the adapter sees it:
//   Live         data flows;
//   Stale        the link is open but nothing arrived for a while (reason says what);
//   Lost         the link ended (reason says why); the adapter's streams end after it;
//   Reconnecting the front end is trying again (attempt counts from 1);
//   Restored     data flows again after Stale (e.g. TWS regained its link to IB).
enum class LinkStatus { Live, Stale, Lost, Reconnecting, Restored };
struct LinkState {
    LinkStatus status = LinkStatus::Live;
    std::string reason;
    int attempt = 0;
};

// Something the trader must see that is not a change of the picture: a
// warning on an order, a market-data farm that went down, a refused account.
enum class NoticeSeverity { Info, Warning, Error };
struct Notice {
    NoticeSeverity severity = NoticeSeverity::Info;
    std::string text;
};

// The market-data feed went down or came back (e.g. a TWS data farm): while
// it is down, quotes on screen are marked stale.
struct QuoteFeed {
    bool live = true;
    std::string reason;
};

}  // namespace event

// The fifteen kinds in their fixed order, then the link-health kinds.
using BrokerEvent = std::variant<event::Accounts, event::AccountSwitched, event::Metrics, event::Orders,
                                 event::Positions, event::Instruments, event::Quote,
                                 event::ShortLocateDestinations, event::ShortLocateUpdate,
                                 event::OrderRejected, event::Depth, event::TimeAndSale,
                                 event::DefaultRoutes, event::UserSettings, event::Heartbeat,
                                 event::LinkState, event::Notice, event::QuoteFeed>;

// "live", "stale", "lost", "reconnecting", "restored".
std::string_view link_status_name(event::LinkStatus status);

}  // namespace kelvaro::model
