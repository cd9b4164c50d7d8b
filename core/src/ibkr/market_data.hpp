#pragma once
// The market-data subscriptions of one TWS session: top of book per symbol
// (reqMktData), order books (reqMktDepth, SMART depth) and time & sales
// (tick-by-tick AllLast), and what their messages make of the screen's
// events.
//
// Every ticker id of the session routes into one shared subscription
// (`feed`), read by the market-data stream thread, which hands each message
// to `take` and sends what `take_events` gives back. The front end's calls
// (through the handle) change the subscriptions from other threads; one
// mutex guards everything, and requests are sent while it is held, so what
// was sent and what is registered never disagree.
//
// Ticker ids come from the client's request-id counter: they never repeat
// within a session, also when TWS lost its data (1101) and everything is
// requested again.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ibkr/depth_book.hpp"
#include "model/error.hpp"
#include "model/events.hpp"
#include "tws/client.hpp"
#include "tws/messages.hpp"
#include "tws/subscription.hpp"

namespace kelvaro::ibkr {

enum class MarketFeed { Quotes, Depth, Trades };

// What contract details told about a symbol: sent with its market-data
// requests, and the tick its limit prices are rounded to.
struct ContractHint {
    std::optional<std::int64_t> con_id;
    std::string primary_exchange;
    std::optional<double> min_tick;
};

class MarketData {
public:
    // IB's smallest allowance of simultaneous tick-by-tick subscriptions.
    static constexpr std::size_t kDefaultTradesLimit = 3;
    static constexpr int kDepthRows = 10;

    explicit MarketData(std::size_t trades_limit = kDefaultTradesLimit);

    const std::shared_ptr<tws::Subscription>& feed() const { return feed_; }

    // The symbols whose quotes the screen needs now: new ones are requested,
    // the others cancelled (their quote is cleared on screen).
    model::Result<void> want_quotes(tws::TwsClient& client, const std::vector<std::string>& symbols);
    model::Result<void> change(MarketFeed feed, tws::TwsClient& client, const std::vector<std::string>& add,
                               const std::vector<std::string>& remove);
    // TWS lost its market data (1101): every subscription is requested again
    // under a new ticker id, books and quotes start empty.
    void request_all_again(tws::TwsClient& client);
    // The TWS-IB link (1100 / 1101, 1102) or the market-data farm (2103 /
    // 2104) went down (false) or came back: quotes are not live meanwhile.
    void set_link_live(bool live);
    void set_farm_live(bool live);

    void remember_contract(const std::string& symbol, ContractHint hint);
    std::optional<double> min_tick(const std::string& symbol) const;
    // The quote of a subscribed symbol while it is live data and the feed is
    // up; nullopt for delayed data, an unsubscribed symbol or a feed that is down.
    std::optional<model::PriceQuote> live_quote(const std::string& symbol) const;
    std::size_t subscription_count() const;

    // Stream thread: one message of the feed, then the events of all taken
    // since the last call (notices and prints in order, then one quote per
    // changed symbol and one book per changed depth subscription).
    // `client` (null once disconnected) is needed when a message makes a
    // request: a halted book (316) is requested again.
    void take(const tws::IncomingMessage& message, tws::TwsClient* client);
    std::vector<model::BrokerEvent> take_events();

private:
    struct Ticker {
        MarketFeed feed = MarketFeed::Quotes;
        std::string symbol;
    };

    std::map<std::string, int>& ids_of(MarketFeed feed);
    model::Result<void> subscribe(MarketFeed feed, tws::TwsClient& client, const std::string& symbol);
    void unsubscribe(MarketFeed feed, tws::TwsClient& client, const std::string& symbol);
    model::Result<void> send_request(MarketFeed feed, tws::TwsClient& client, int id, const std::string& symbol);
    void end_ticker(int id, const Ticker& ticker, tws::TwsClient* client);
    void take_error(int id, const Ticker& ticker, const tws::ErrorNotice& notice, tws::TwsClient* client);
    void take_quote_tick(const Ticker& ticker, const tws::IncomingMessage& message);
    void mark_quote(const std::string& symbol);
    void mark_book(const std::string& symbol);
    void clear_quote(const std::string& symbol);
    void clear_book(const std::string& symbol);
    void notice(model::event::NoticeSeverity severity, std::string text);

    const std::size_t trades_limit_;
    const std::shared_ptr<tws::Subscription> feed_ = std::make_shared<tws::Subscription>();

    mutable std::mutex mutex_;
    std::map<int, Ticker> tickers_;
    std::map<std::string, int> quote_ids_;
    std::map<std::string, int> depth_ids_;
    std::map<std::string, int> trade_ids_;
    std::map<std::string, model::PriceQuote> quotes_;
    std::map<std::string, DepthBook> books_;
    std::map<std::string, ContractHint> contracts_;
    std::vector<std::string> changed_quotes_;
    std::vector<std::string> changed_books_;
    std::vector<model::BrokerEvent> pending_;
    bool link_live_ = true;
    bool farm_live_ = true;
};

// "no market data permission for S": the codes after which a request is
// dead because the account may not see the data.
bool is_permission_refusal(int code);

}  // namespace kelvaro::ibkr
