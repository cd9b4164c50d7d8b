/*
 * Holds one decoded push message as a variant of plain value structs, one per message kind, with
 * Unknown catching every type or body that did not decode. Each struct compares member by member
 * through a defaulted operator==, so two messages are equal only when they hold the same
 * alternative with equal contents.
 */
#pragma once
// One decoded DXtrade push message. parse_atmosphere_frame (frame.hpp)
// produces them; into_broker_events (events.hpp) turns them into broker
// events. The stream thread tells the account list apart with:
//
//     if (is_accounts(message)) { ... }

#include <string>
#include <variant>
#include <vector>

#include "dxtrade/push/wire.hpp"
#include "model/events.hpp"
#include "model/json_value.hpp"
#include "model/records.hpp"

namespace kelvaro::dxtrade {
namespace msg {

// current stays empty when no current account was decoded, while available may still list
// accounts.
struct Accounts {
    std::vector<DxTradeAccount> available;
    std::optional<DxTradeAccount> current;

    bool operator==(const Accounts&) const = default;
};
struct AccountSwitched {
    std::string account_id;

    bool operator==(const AccountSwitched&) const = default;
};
// The metrics travel with the id of the account they describe.
struct AccountMetrics {
    model::AccountMetrics metrics;
    std::string account_id;

    bool operator==(const AccountMetrics&) const = default;
};
// The order list belongs to the single account_id beside it.
struct Orders {
    std::string account_id;
    std::vector<model::Order> orders;

    bool operator==(const Orders&) const = default;
};
struct Positions {
    std::string account_id;
    std::vector<model::Position> positions;

    bool operator==(const Positions&) const = default;
};
struct Instruments {
    std::vector<model::Instrument> instruments;

    bool operator==(const Instruments&) const = default;
};
// Quotes, Trades and Summaries carry the same record type, so only the alternative held tells
// which push a list came from.
struct Quotes {
    std::vector<model::PriceQuote> quotes;

    bool operator==(const Quotes&) const = default;
};
struct Trades {
    std::vector<model::PriceQuote> quotes;

    bool operator==(const Trades&) const = default;
};
struct Summaries {
    std::vector<model::PriceQuote> quotes;

    bool operator==(const Summaries&) const = default;
};
struct ShortLocateDestinations {
    std::vector<std::string> destinations;

    bool operator==(const ShortLocateDestinations&) const = default;
};
// One request, whereas ShortLocateOrders below carries a whole list.
struct ShortLocateUpdate {
    model::ShortLocateRequest request;

    bool operator==(const ShortLocateUpdate&) const = default;
};
struct ShortLocateOrders {
    std::vector<model::ShortLocateRequest> requests;

    bool operator==(const ShortLocateOrders&) const = default;
};
struct DefaultRoutes {
    model::RouteMap routes;

    bool operator==(const DefaultRoutes&) const = default;
};
struct UserSettings {
    model::SettingsMap settings;

    bool operator==(const UserSettings&) const = default;
};
// Books stay in their wire form rather than being turned into model records.
struct Ladder {
    std::vector<LadderBookWire> books;

    bool operator==(const Ladder&) const = default;
};
struct TimeAndSale {
    std::vector<TimeAndSaleSymbolWire> symbols;

    bool operator==(const TimeAndSale&) const = default;
};
struct OrderRejections {
    std::vector<OrderRejection> rejections;

    bool operator==(const OrderRejections&) const = default;
};
// A type this client does not know, or a body that did not decode.
struct Unknown {
    // The type text is kept with the JSON body, so an unrecognised message can still be inspected.
    std::string msg_type;
    model::JsonValue body;

    bool operator==(const Unknown&) const = default;
};

}  // namespace msg

// The kinds, in their fixed order.
using DxTradeMessage =
    std::variant<msg::Accounts, msg::AccountSwitched, msg::AccountMetrics, msg::Orders, msg::Positions,
                 msg::Instruments, msg::Quotes, msg::Trades, msg::Summaries, msg::ShortLocateDestinations,
                 msg::ShortLocateUpdate, msg::ShortLocateOrders, msg::DefaultRoutes, msg::UserSettings, msg::Ladder,
                 msg::TimeAndSale, msg::OrderRejections, msg::Unknown>;

// True only for the Accounts alternative; every other kind, Unknown included, gives false.
inline bool is_accounts(const DxTradeMessage& message) { return std::holds_alternative<msg::Accounts>(message); }

}  // namespace kelvaro::dxtrade
