/*
 * Turns decoded push messages into model broker events. into_broker_events visits the message
 * variant with one lambda per kind. Account, metrics, order, position and settings kinds each give
 * one event, while quote-like, ladder, time-and-sale, short-locate-order and rejection kinds give
 * one event per item, and Unknown gives none. apply_message applies the returned events in the
 * order built here.
 */
#include "dxtrade/push/events.hpp"

#include <type_traits>
#include <utility>

namespace kelvaro::dxtrade {
namespace {

using model::BrokerEvent;
namespace event = model::event;

using Events = std::vector<BrokerEvent>;

// Merges the lambdas into one visitor. std::visit then needs a handler for every message kind, so
// adding a kind without a lambda fails to compile.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// Written out for clang 16 (the fuzz build), which does not deduce an
// aggregate's template arguments by itself.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// push_back moves the event; a braced initializer list would force a copy.
Events one(BrokerEvent event) {
    Events events;
    events.push_back(std::move(event));
    return events;
}

// Each quote becomes its own event, keeping input order.
Events quote_events(std::vector<model::PriceQuote>&& quotes) {
    Events events;
    events.reserve(quotes.size());
    for (model::PriceQuote& quote : quotes) events.emplace_back(event::Quote{std::move(quote)});
    return events;
}

// A level with price 10.5, size 300 and exchanges A:100 and B:200 becomes a DepthLevel with those
// two (code, size) pairs in order.
std::vector<model::DepthLevel> depth_levels(std::vector<LadderLevelWire>&& levels) {
    std::vector<model::DepthLevel> out;
    out.reserve(levels.size());
    for (LadderLevelWire& level : levels) {
        model::DepthLevel depth{.price = level.price, .size = level.size, .exchanges = {}};
        depth.exchanges.reserve(level.marketMakerTOs.size());
        for (LadderExchangeWire& exchange : level.marketMakerTOs) {
            depth.exchanges.emplace_back(std::move(exchange.exchangeCode), exchange.size);
        }
        out.push_back(std::move(depth));
    }
    return out;
}

// Only books of individual orders ("ORDER") become depth snapshots.
Events depth_events(std::vector<LadderBookWire>&& books) {
    Events events;
    for (LadderBookWire& book : books) {
        // A ladder whose books all have other filters produces no events at all.
        if (book.orderBookSymbol.modelFilter != "ORDER") continue;
        events.emplace_back(event::Depth{std::move(book.orderBookSymbol.symbol), depth_levels(std::move(book.bids)),
                                         depth_levels(std::move(book.asks))});
    }
    return events;
}

// Flattens entries, so two symbols with 3 and 1 entries give 4 events. The symbol is copied, not
// moved, because every entry of that symbol needs it.
Events time_and_sale_events(std::vector<TimeAndSaleSymbolWire>&& symbols) {
    Events events;
    for (TimeAndSaleSymbolWire& symbol : symbols) {
        for (TimeAndSaleEntryWire& entry : symbol.list) {
            events.emplace_back(event::TimeAndSale{.symbol = symbol.symbol,
                                                   .exchange = std::move(entry.exchangeCode).value_or(std::string()),
                                                   .time = entry.time,
                                                   .price = entry.price,
                                                   .size = entry.size});
        }
    }
    return events;
}

// Every available account is normalized, and current is set only when the message carried one.
Events accounts_event(msg::Accounts&& message) {
    event::Accounts accounts;
    accounts.accounts.reserve(message.available.size());
    for (DxTradeAccount& account : message.available) accounts.accounts.push_back(std::move(account).into_normalized());
    if (message.current) accounts.current = std::move(*message.current).into_normalized();
    return one(std::move(accounts));
}

// One update event per request, in order.
Events short_locate_events(std::vector<model::ShortLocateRequest>&& requests) {
    Events events;
    events.reserve(requests.size());
    for (model::ShortLocateRequest& request : requests)
        events.emplace_back(event::ShortLocateUpdate{std::move(request)});
    return events;
}

// One rejection event per rejection, moving code, symbol and reason.
Events rejection_events(std::vector<OrderRejection>&& rejections) {
    Events events;
    events.reserve(rejections.size());
    for (OrderRejection& r : rejections) {
        events.emplace_back(event::OrderRejected{std::move(r.code), std::move(r.symbol), std::move(r.reason)});
    }
    return events;
}

}  // namespace

// Rvalue-qualified so its strings can be moved out; paperMoney is copied into paper_money.
model::Account DxTradeAccount::into_normalized() && {
    return model::Account{.id = std::move(id),
                          .accountCode = std::move(accountCode),
                          .paper_money = paperMoney,
                          .cashType = std::move(cashType),
                          .tradeAssetTypes = std::move(tradeAssetTypes),
                          .currency = std::move(currency)};
}

// Trades and summaries reuse the quote path, so they surface as Quote events too.
Events into_broker_events(DxTradeMessage&& message) {
    return std::visit(
        Overloaded{
            [](msg::Accounts&& m) { return accounts_event(std::move(m)); },
            [](msg::AccountSwitched&& m) { return one(event::AccountSwitched{std::move(m.account_id)}); },
            [](msg::AccountMetrics&& m) {
                return one(event::Metrics{std::move(m.metrics), std::move(m.account_id)});
            },
            [](msg::Orders&& m) {
                return one(event::Orders{std::move(m.account_id), std::move(m.orders)});
            },
            [](msg::Positions&& m) {
                return one(event::Positions{std::move(m.account_id), std::move(m.positions)});
            },
            [](msg::Instruments&& m) { return one(event::Instruments{std::move(m.instruments)}); },
            [](msg::Quotes&& m) { return quote_events(std::move(m.quotes)); },
            [](msg::Trades&& m) { return quote_events(std::move(m.quotes)); },
            [](msg::Summaries&& m) { return quote_events(std::move(m.quotes)); },
            [](msg::ShortLocateDestinations&& m) {
                return one(event::ShortLocateDestinations{std::move(m.destinations)});
            },
            [](msg::ShortLocateUpdate&& m) { return one(event::ShortLocateUpdate{std::move(m.request)}); },
            [](msg::ShortLocateOrders&& m) { return short_locate_events(std::move(m.requests)); },
            [](msg::DefaultRoutes&& m) { return one(event::DefaultRoutes{std::move(m.routes)}); },
            [](msg::UserSettings&& m) { return one(event::UserSettings{std::move(m.settings)}); },
            [](msg::Ladder&& m) { return depth_events(std::move(m.books)); },
            [](msg::TimeAndSale&& m) { return time_and_sale_events(std::move(m.symbols)); },
            [](msg::OrderRejections&& m) { return rejection_events(std::move(m.rejections)); },
            [](msg::Unknown&&) { return Events{}; },
        },
        std::move(message));
}

}  // namespace kelvaro::dxtrade
