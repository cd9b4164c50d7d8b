/*
 * Keeps the registry of market-data ticker ids and turns the messages routed to them into broker
 * events. Requests go out through subscribe and send_request and are recorded twice, by id in
 * tickers_ and by symbol in the per-feed map, so an incoming message is matched by its id and a
 * cancel by its symbol. take folds each message into per-symbol quotes, depth books, prints and
 * notices, but changed quotes and books are only marked; take_events later emits the queued events
 * first, then one whole quote and one book per marked symbol. The public methods that touch state
 * take mutex_, and the private helpers run with it already held.
 */
#include "ibkr/market_data.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ibkr/quote_ticks.hpp"
#include "model/trace.hpp"
#include "tws/requests.hpp"

namespace kelvaro::ibkr {
namespace {

using model::event::NoticeSeverity;

// Sent once at the start of each request_all_again, before the subscriptions are requested anew.
constexpr int kDelayedDataType = 3;  // delayed where there is no live subscription

// Labels used in warnings and error texts; the return after the switch covers a value outside the
// three enumerators.
std::string_view feed_label(MarketFeed feed) {
    switch (feed) {
        case MarketFeed::Quotes: return "Quotes";
        case MarketFeed::Depth: return "Depth";
        case MarketFeed::Trades: return "Time & sales";
    }
    return "Market data";
}

// The ticker id a market-data message (or an error) is about.
std::optional<int> ticker_id_of(const tws::IncomingMessage& message) {
    // An ErrorNotice gives its id field, any other alternative with a req_id member gives that,
    // and the rest give nullopt, which take ignores.
    return std::visit(
        [](const auto& m) -> std::optional<int> {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, tws::ErrorNotice>) return m.id;
            else if constexpr (requires { m.req_id; }) return m.req_id;
            else return std::nullopt;
        },
        message);
}

}  // namespace

// take_error uses this only to pick the permission wording; the ticker is ended either way.
bool is_permission_refusal(int code) {
    return code == 354 || code == 10168 || code == 10186 || code == 10089;
}

// trades_limit_ caps only trade_ids_; quotes and depth have no cap here.
MarketData::MarketData(std::size_t trades_limit) : trades_limit_(trades_limit) {}

// Maps a feed to its symbol-to-ticker-id map; the return after the switch falls back to the quote
// map for a value outside the enumerators.
std::map<std::string, int>& MarketData::ids_of(MarketFeed feed) {
    switch (feed) {
        case MarketFeed::Quotes: return quote_ids_;
        case MarketFeed::Depth: return depth_ids_;
        case MarketFeed::Trades: return trade_ids_;
    }
    return quote_ids_;
}

// Cancels first, then requests. Symbols to cancel are collected before any is cancelled because
// unsubscribe erases from quote_ids_, which the loop is walking. Example: subscribed {A, B},
// wanted {B, C} gives A cancelled, C requested, B untouched. The first failed request returns its
// error; later symbols stay unrequested, while cancellations already done stand.
model::Result<void> MarketData::want_quotes(tws::TwsClient& client, const std::vector<std::string>& symbols) {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> gone;
    for (const auto& [symbol, id] : quote_ids_)
        if (std::ranges::find(symbols, symbol) == symbols.end()) gone.push_back(symbol);
    for (const std::string& symbol : gone) unsubscribe(MarketFeed::Quotes, client, symbol);
    for (const std::string& symbol : symbols) {
        // A symbol listed twice is requested once, since the first occurrence has already entered
        // quote_ids_.
        if (symbol.empty() || quote_ids_.contains(symbol)) continue;  // already flowing: nothing to do
        if (auto done = subscribe(MarketFeed::Quotes, client, symbol); !done) return done;
    }
    return {};
}

// Removals run before additions, so a symbol in both lists is cancelled and then requested again
// under a new id; removing an unsubscribed symbol does nothing. Stops at the first failed
// addition.
model::Result<void> MarketData::change(MarketFeed feed, tws::TwsClient& client, const std::vector<std::string>& add,
                                       const std::vector<std::string>& remove) {
    const std::lock_guard lock(mutex_);
    for (const std::string& symbol : remove) unsubscribe(feed, client, symbol);
    for (const std::string& symbol : add) {
        if (symbol.empty() || ids_of(feed).contains(symbol)) continue;
        if (auto done = subscribe(feed, client, symbol); !done) return done;
    }
    return {};
}

model::Result<void> MarketData::subscribe(MarketFeed feed, tws::TwsClient& client, const std::string& symbol) {
    // Checked before an id is taken: with a limit of 3 and three trade subscriptions, a fourth is
    // refused and nothing is sent.
    if (feed == MarketFeed::Trades && trade_ids_.size() >= trades_limit_) {
        return std::unexpected(model::Error::config(fmt::format(
            "Time & sales of {} refused: at most {} tick-by-tick subscriptions at once", symbol, trades_limit_)));
    }
    // Registration happens before the send and is undone if the send fails, so the maps hold only
    // ids whose request went out.
    const int id = client.next_request_id();
    tickers_[id] = Ticker{feed, symbol};
    ids_of(feed)[symbol] = id;
    if (auto sent = send_request(feed, client, id, symbol); !sent) {
        tickers_.erase(id);
        ids_of(feed).erase(symbol);
        return std::unexpected(model::Error::config(
            fmt::format("{} of {} could not be requested: {}", feed_label(feed), symbol, sent.error().text())));
    }
    return {};
}

model::Result<void> MarketData::send_request(MarketFeed feed, tws::TwsClient& client, int id,
                                             const std::string& symbol) {
    // Without a remembered hint the plain stock contract is sent; with one, the con_id and primary
    // exchange from contract details are added, and a hint without a con_id leaves the optional
    // empty.
    tws::RequestContract contract = tws::stock_contract(symbol);
    if (const auto hint = contracts_.find(symbol); hint != contracts_.end()) {
        contract.con_id = hint->second.con_id;
        contract.primary_exchange = hint->second.primary_exchange;
    }
    switch (feed) {
        case MarketFeed::Quotes:
            // Every feed routes its answers into the one shared feed_ subscription under the
            // ticker id, which is why take must look the id up.
            return client.request_into(id, feed_, tws::encode_req_mkt_data(id, contract, "", false));
        case MarketFeed::Depth:
            return client.request_into(id, feed_, tws::encode_req_mkt_depth(id, contract, kDepthRows, true));
        case MarketFeed::Trades:
            return client.request_into(id, feed_, tws::encode_req_tick_by_tick_data(id, contract, "AllLast", 0, false));
    }
    return {};
}

// A symbol not subscribed on this feed is a no-op. The id leaves both maps and is forgotten by the
// client before the cancel is sent, so a late message for it finds no ticker in take and is
// dropped. The cancel's send result is ignored; local state is cleared regardless. Quotes and
// books queue an empty event so the screen blanks; trades cache nothing.
void MarketData::unsubscribe(MarketFeed feed, tws::TwsClient& client, const std::string& symbol) {
    auto& ids = ids_of(feed);
    const auto found = ids.find(symbol);
    if (found == ids.end()) return;
    const int id = found->second;
    ids.erase(found);
    tickers_.erase(id);
    client.forget(id);
    switch (feed) {
        case MarketFeed::Quotes:
            (void)client.send(tws::encode_cancel_mkt_data(id));
            clear_quote(symbol);
            break;
        case MarketFeed::Depth:
            (void)client.send(tws::encode_cancel_mkt_depth(id, true));
            clear_book(symbol);
            break;
        case MarketFeed::Trades:
            (void)client.send(tws::encode_cancel_tick_by_tick_data(id));
            break;
    }
}

// The old registry is moved out and all three symbol maps emptied, so each subscribe below takes a
// fresh id and the trades cap is checked against the rebuilt trade_ids_. A failed request becomes
// a warning and the loop goes on with the rest, so the traced count covers only the tickers that
// were requested again.
void MarketData::request_all_again(tws::TwsClient& client) {
    const std::lock_guard lock(mutex_);
    (void)client.send(tws::encode_req_market_data_type(kDelayedDataType));
    const std::map<int, Ticker> old = std::exchange(tickers_, {});
    quote_ids_.clear();
    depth_ids_.clear();
    trade_ids_.clear();
    for (const auto& [id, ticker] : old) {
        client.forget(id);
        if (ticker.feed == MarketFeed::Quotes) clear_quote(ticker.symbol);
        if (ticker.feed == MarketFeed::Depth) clear_book(ticker.symbol);
        if (auto again = subscribe(ticker.feed, client, ticker.symbol); !again)
            notice(NoticeSeverity::Warning, again.error().text());
    }
    model::write_trace_line(fmt::format("[ibkr] market data requested again: {} subscriptions", tickers_.size()));
}

// The link and farm flags only gate live_quote; subscriptions and cached quotes stay as they are.
void MarketData::set_link_live(bool live) {
    const std::lock_guard lock(mutex_);
    link_live_ = live;
}

void MarketData::set_farm_live(bool live) {
    const std::lock_guard lock(mutex_);
    farm_live_ = live;
}

// Merges field by field into any earlier hint: an absent con_id, an empty exchange, or a tick that
// is missing, zero or less, NaN or infinite leaves the kept value. Example: hint {no con_id, "X",
// 0.01} over kept {42, "", none} gives {42, "X", 0.01}.
void MarketData::remember_contract(const std::string& symbol, ContractHint hint) {
    const std::lock_guard lock(mutex_);
    ContractHint& kept = contracts_[symbol];
    if (hint.con_id) kept.con_id = hint.con_id;
    if (!hint.primary_exchange.empty()) kept.primary_exchange = std::move(hint.primary_exchange);
    if (hint.min_tick && *hint.min_tick > 0.0 && std::isfinite(*hint.min_tick)) kept.min_tick = hint.min_tick;
}

// nullopt both for a symbol never remembered and for a hint that has no valid tick yet.
std::optional<double> MarketData::min_tick(const std::string& symbol) const {
    const std::lock_guard lock(mutex_);
    const auto found = contracts_.find(symbol);
    if (found == contracts_.end()) return std::nullopt;
    return found->second.min_tick;
}

// A quote counts as live only when both flags are up, the symbol is subscribed on Quotes, a quote
// has arrived and it is not marked delayed.
std::optional<model::PriceQuote> MarketData::live_quote(const std::string& symbol) const {
    const std::lock_guard lock(mutex_);
    if (!link_live_ || !farm_live_ || !quote_ids_.contains(symbol)) return std::nullopt;
    const auto found = quotes_.find(symbol);
    if (found == quotes_.end() || found->second.delayed) return std::nullopt;
    return found->second;
}

std::size_t MarketData::subscription_count() const {
    const std::lock_guard lock(mutex_);
    return tickers_.size();
}

// The id is read before locking, and messages with no id or an unknown id are dropped. The ticker
// is copied because take_error may erase the map entry. Depth rows update the book and mark it;
// prints go straight into pending_ in arrival order; TickReqParams stores the tick with the same
// check as remember_contract; everything else goes to take_quote_tick.
void MarketData::take(const tws::IncomingMessage& message, tws::TwsClient* client) {
    const auto id = ticker_id_of(message);
    if (!id) return;
    const std::lock_guard lock(mutex_);
    const auto found = tickers_.find(*id);
    if (found == tickers_.end()) return;  // cancelled meanwhile: dropped
    const Ticker ticker = found->second;
    if (const auto* error = std::get_if<tws::ErrorNotice>(&message)) {
        take_error(*id, ticker, *error, client);
    } else if (const auto* row = std::get_if<tws::MarketDepth>(&message)) {
        books_[ticker.symbol].apply(*row);
        mark_book(ticker.symbol);
    } else if (const auto* print = std::get_if<tws::TickByTick>(&message)) {
        // A zero print with pastLimit marks a halt, not a trade.
        if ((print->tick_type == 1 || print->tick_type == 2) && print->price && *print->price > 0.0) {
            // Seconds beyond year 3000 are no time: never multiplied into an overflow.
            const bool sane_time = print->time > 0 && print->time < 32'503'680'000;
            // Seconds become milliseconds, and a non-positive or too large time becomes 0.
            // Example: 1'700'000'000 s gives 1'700'000'000'000 ms. A missing size becomes 0.
            pending_.emplace_back(model::event::TimeAndSale{.symbol = ticker.symbol,
                                                            .exchange = print->exchange,
                                                            .time = sane_time ? print->time * 1000 : 0,
                                                            .price = *print->price,
                                                            .size = print->size.value_or(0.0)});
        }
    } else if (const auto* params = std::get_if<tws::TickReqParams>(&message)) {
        if (params->min_tick && *params->min_tick > 0.0 && std::isfinite(*params->min_tick))
            contracts_[ticker.symbol].min_tick = params->min_tick;
    } else {
        take_quote_tick(ticker, message);
    }
}

// The quotes_ entry is created on the first message for the symbol. Only a reported change marks
// the symbol, so a tick that repeats a value emits nothing; a data-type message counts as a change
// only when it flips the delayed flag.
void MarketData::take_quote_tick(const Ticker& ticker, const tws::IncomingMessage& message) {
    model::PriceQuote& quote = quotes_[ticker.symbol];
    quote.symbol = ticker.symbol;
    bool changed = false;
    if (const auto* type = std::get_if<tws::MarketDataType>(&message)) {
        changed = quote.delayed != is_delayed_data_type(type->type);
        quote.delayed = is_delayed_data_type(type->type);
    } else if (const auto* price = std::get_if<tws::TickPrice>(&message)) {
        changed = apply_tick(quote, *price);
    } else if (const auto* size = std::get_if<tws::TickSize>(&message)) {
        changed = apply_tick(quote, *size);
    } else if (const auto* text = std::get_if<tws::TickString>(&message)) {
        changed = apply_tick(quote, *text);
    }
    if (changed) mark_quote(ticker.symbol);
}

// Codes are checked in order: ignored ones return first; 10167 marks the quote delayed and keeps
// the ticker; 10090 only warns; 317 empties the book but keeps the subscription; 316 with a client
// requests the depth again under a new id. Every other code, including 316 without a client, warns
// and ends the ticker.
void MarketData::take_error(int id, const Ticker& ticker, const tws::ErrorNotice& error, tws::TwsClient* client) {
    const std::string& symbol = ticker.symbol;
    const int code = error.code;
    if (code == 300 || (code >= 2100 && code < 2200)) return;  // unknown id on cancel; farm chatter
    if (code == 10167) {
        model::PriceQuote& quote = quotes_[symbol];
        quote.symbol = symbol;
        // Marked only on the switch to delayed, so take_events sends a single update carrying the
        // flag.
        if (!quote.delayed) mark_quote(symbol);
        quote.delayed = true;
        notice(NoticeSeverity::Info, fmt::format("Delayed market data for {}: no live subscription (10167)", symbol));
        return;
    }
    if (code == 10090) {
        notice(NoticeSeverity::Info, fmt::format("Part of the market data for {} is not subscribed (10090)", symbol));
        return;
    }
    if (code == 317) {
        books_[symbol].clear();
        mark_book(symbol);
        return;
    }
    if (code == 316 && client != nullptr) {
        // unsubscribe sends the cancel and clears the book; if the new request then fails, the
        // warning is all that is left and the symbol has no depth.
        unsubscribe(MarketFeed::Depth, *client, symbol);
        if (auto again = subscribe(MarketFeed::Depth, *client, symbol); !again)
            notice(NoticeSeverity::Warning, again.error().text());
        return;
    }
    if (is_permission_refusal(code)) {
        notice(NoticeSeverity::Warning, fmt::format("no market data permission for {} ({})", symbol, code));
    } else if (code == 309) {
        notice(NoticeSeverity::Warning,
               fmt::format("Depth of {} refused: the account's limit of depth requests is reached (309)", symbol));
    } else {
        notice(NoticeSeverity::Warning, fmt::format("{} of {} failed: TWS error {}: {}", feed_label(ticker.feed),
                                                    symbol, code, error.message));
    }
    end_ticker(id, ticker, client);
}

// The symbol's entry is erased only if it still holds this id, so a newer subscription of the same
// symbol under another id survives. A null client leaves the id unforgotten there.
void MarketData::end_ticker(int id, const Ticker& ticker, tws::TwsClient* client) {
    tickers_.erase(id);
    auto& ids = ids_of(ticker.feed);
    if (const auto found = ids.find(ticker.symbol); found != ids.end() && found->second == id) ids.erase(found);
    if (client != nullptr) client->forget(id);
    if (ticker.feed == MarketFeed::Quotes) clear_quote(ticker.symbol);
    if (ticker.feed == MarketFeed::Depth) clear_book(ticker.symbol);
}

// Drops the cached quote and any pending mark, and queues an empty whole quote so the screen
// clears it; being in pending_, it is emitted before any later quote for the symbol.
void MarketData::clear_quote(const std::string& symbol) {
    quotes_.erase(symbol);
    std::erase(changed_quotes_, symbol);
    pending_.emplace_back(model::event::Quote{.quote = model::PriceQuote{.symbol = symbol}, .whole = true});
}

// Same as clear_quote for depth: an event with an empty book is queued so the screen empties it.
void MarketData::clear_book(const std::string& symbol) {
    books_.erase(symbol);
    std::erase(changed_books_, symbol);
    pending_.emplace_back(model::event::Depth{symbol, {}, {}});
}

// The linear search keeps each symbol once per batch; the order of first change sets the order of
// emission.
void MarketData::mark_quote(const std::string& symbol) {
    if (std::ranges::find(changed_quotes_, symbol) == changed_quotes_.end()) changed_quotes_.push_back(symbol);
}

void MarketData::mark_book(const std::string& symbol) {
    if (std::ranges::find(changed_books_, symbol) == changed_books_.end()) changed_books_.push_back(symbol);
}

// Each notice goes both to the trace file and to pending_.
void MarketData::notice(NoticeSeverity severity, std::string text) {
    model::write_trace_line(fmt::format("[ibkr] market data: {}", text));
    pending_.emplace_back(model::event::Notice{severity, std::move(text)});
}

// Queued events come first in the order they were queued, then the current quote of each marked
// symbol, then each marked book. A symbol whose entry was erased after being marked yields
// nothing. pending_ and both mark lists are left empty.
std::vector<model::BrokerEvent> MarketData::take_events() {
    const std::lock_guard lock(mutex_);
    std::vector<model::BrokerEvent> events = std::exchange(pending_, {});
    for (const std::string& symbol : std::exchange(changed_quotes_, {})) {
        if (const auto quote = quotes_.find(symbol); quote != quotes_.end())
            events.emplace_back(model::event::Quote{.quote = quote->second, .whole = true});
    }
    for (const std::string& symbol : std::exchange(changed_books_, {})) {
        if (const auto book = books_.find(symbol); book != books_.end()) events.emplace_back(book->second.event(symbol));
    }
    return events;
}

}  // namespace kelvaro::ibkr
