// Quotes, books and prints from the TWS simulator through the adapter's
// market-data stream: what TWS sends becomes Quote, Depth, TimeAndSale and
// Notice events, and the requests the adapter sends are what TWS expects.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "ibkr/handle.hpp"
#include "started_streams.hpp"

namespace kelvaro::ibkr {
namespace {

using ibkr_test::is;
using model::event::Depth;
using model::event::Notice;
using model::event::Quote;
using model::event::TimeAndSale;
using ::testing::HasSubstr;

// Adds helpers that look at the simulator's side of the link: its active subscriptions and the raw
// frames it received. Each frame is a list of fields with the message id first.
class IbkrMarketData : public ibkr_test::StartedStreams {
protected:
    // Sets the simulator's prices of a symbol and sends them at once.
    void set_quote(const nlohmann::json& prices) {
        // The prices object is reused as the command with cmd added, so the keys given by each
        // test pass straight through to the simulator.
        nlohmann::json command = prices;
        command["cmd"] = "quote";
        sim->control(command);
    }

    // Waits for a quote of `symbol` that satisfies `match`.
    std::optional<model::PriceQuote> quote_where(const std::string& symbol,
                                                 std::function<bool(const model::PriceQuote&)> match) {
        // Waits in the event log for a Quote of this symbol that satisfies match. nullopt means
        // the wait gave up.
        auto event = events->wait_for(is<Quote>([&](const Quote& q) { return q.quote.symbol == symbol && match(q.quote); }));
        if (!event) return std::nullopt;
        return std::get<Quote>(*event).quote;
    }

    // The ticker ids of the simulator's active subscriptions of one kind.
    std::vector<int> active_ids(const std::string& kind) {
        std::vector<int> ids;
        // The marketData command answers with a list of subscriptions, each with a kind and a
        // tickerId.
        const nlohmann::json answer = sim->control({{"cmd", "marketData"}});
        for (const auto& entry : answer["subscriptions"])
            if (entry["kind"] == kind) ids.push_back(entry["tickerId"].get<int>());
        return ids;
    }

    // Frames with this message id the simulator received, as field lists.
    std::vector<std::vector<std::string>> frames_of(const std::string& id) {
        std::vector<std::vector<std::string>> found;
        // The simulator's frames are scanned anew on each call, so the result holds every matching
        // frame received so far.
        for (const auto& frame : sim->frames())
            if (frame.at(0) == id) found.push_back(frame);
        return found;
    }

    // The simulator records frames as it reads them: waits until it holds
    // exactly `count` of this id.
    bool received(const std::string& id, std::size_t count) {
        // It waits for exactly count, not at least count: if more frames of this id arrive, the
        // condition never holds and the wait times out false.
        return eventually([&] { return frames_of(id).size() == count; });
    }

    // Polls up to 250 times at 20 ms apart, about five seconds, and returns as soon as the
    // condition holds.
    bool eventually(const std::function<bool()>& condition) {
        for (int i = 0; i < 250; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

// Simulator options passed to start() by most tests in this file.
const std::vector<std::string> kFastMarket = {"--pnl-ms", "0", "--md-ms", "0", "--manual-fills"};

// A live quote comes as Quote events holding prices and sizes, and not marked delayed. The request
// frames are then checked field by field, as is the cancel sent when the subscribed set changes.
TEST_F(IbkrMarketData, ALiveQuoteArrivesAsWholeQuotesWithSizesAndTheRequestNamesTheContract) {
    start(kFastMarket);
    // Contract details are loaded first, so the quote request can carry the conId and primary
    // exchange checked below.
    ASSERT_TRUE(handle().get_instrument_info("AAPL")) << "contract details first, as the screen does";
    ASSERT_TRUE(handle().subscribe_quotes({"AAPL"}));
    // Prices are set only once the simulator holds the subscription, so they are not sent before
    // it exists.
    ASSERT_TRUE(eventually([&] { return active_ids("mktData").size() == 1; }));
    set_quote({{"symbol", "AAPL"}, {"bid", 150.25}, {"ask", 150.27}, {"last", 150.26},
               {"bidSize", 300}, {"askSize", 200}});
    // The match waits for one quote that carries bid, ask and ask size together; bid_size is then
    // read from that same quote.
    const auto quote = quote_where("AAPL", [](const model::PriceQuote& q) {
        return q.bid == 150.25 && q.ask == 150.27 && q.ask_size == 200.0;
    });
    ASSERT_TRUE(quote);
    EXPECT_EQ(quote->bid_size, 300.0);
    EXPECT_FALSE(quote->delayed);

    // Delayed data is asked for right after connecting, before any quote.
    ASSERT_TRUE(received("59", 1));
    const auto types = frames_of("59");
    // The whole frame is compared, so any extra or missing field fails the test.
    EXPECT_EQ(types[0], (std::vector<std::string>{"59", "1", "3"}));
    ASSERT_TRUE(received("1", 1));
    const auto requests = frames_of("1");
    // Fields are read by index: 2 is the ticker id (used for the cancel below), 3 the conId, 4 the
    // symbol, 10 the exchange, 11 the primary exchange and 12 the currency.
    const auto& r = requests[0];
    EXPECT_EQ(r.at(3), "265598") << "the conId from the contract details";
    EXPECT_EQ(r.at(4), "AAPL");
    EXPECT_EQ(r.at(10), "SMART");
    EXPECT_EQ(r.at(11), "NASDAQ") << "the primary exchange from the contract details";
    EXPECT_EQ(r.at(12), "USD");
    EXPECT_EQ(r.at(18), "0") << "never a billable regulatory snapshot";

    // The same symbol again is no new request; a new set cancels what left it.
    ASSERT_TRUE(handle().subscribe_quotes({"AAPL"}));
    // The ticker id of AAPL's request, which the cancel must name.
    const int aapl_id = std::stoi(r.at(2));
    // Replacing AAPL with MSFT sends one cancel for AAPL's ticker and one new request.
    // received("1", 2) counts exactly two requests in all, which shows the repeated AAPL
    // subscription sent nothing.
    ASSERT_TRUE(handle().subscribe_quotes({"MSFT"}));
    ASSERT_TRUE(received("2", 1));
    EXPECT_EQ(frames_of("2")[0], (std::vector<std::string>{"2", "2", std::to_string(aapl_id)}));
    EXPECT_TRUE(received("1", 2));
    EXPECT_TRUE(events->wait_for(is<Quote>([](const Quote& q) { return q.quote.symbol == "AAPL" && !q.quote.bid; })))
        << "the cancelled symbol's quote is cleared, not left standing";
}

// With --no-live-data only delayed quotes are available. The adapter announces this with a Notice
// and marks each quote delayed.
TEST_F(IbkrMarketData, DelayedDataIsMarkedAndMissingPermissionEndsTheSubscriptionWithOneClearText) {
    start({"--pnl-ms", "0", "--md-ms", "0", "--no-live-data"});
    ASSERT_TRUE(handle().subscribe_quotes({"AAPL"}));
    EXPECT_TRUE(events->wait_for(is<Notice>([](const Notice& n) { return n.text.find("Delayed market data for AAPL") != std::string::npos; })));
    set_quote({{"symbol", "AAPL"}, {"bid", 151.0}, {"ask", 151.05}});
    const auto delayed = quote_where("AAPL", [](const model::PriceQuote& q) { return q.bid.has_value(); });
    ASSERT_TRUE(delayed);
    EXPECT_TRUE(delayed->delayed);

    // Without a live subscription there is no book at all (354).
    ASSERT_TRUE(handle().subscribe_depth({"AAPL"}, {}));
    // The depth refusal becomes a single Warning Notice, whose text ends in the code 354.
    const auto refused = events->wait_for(is<Notice>([](const Notice& n) { return n.text.find("permission") != std::string::npos; }));
    ASSERT_TRUE(refused);
    EXPECT_EQ(std::get<Notice>(*refused).text, "no market data permission for AAPL (354)");
    EXPECT_EQ(std::get<Notice>(*refused).severity, model::event::NoticeSeverity::Warning);
    // The dead request is gone: asking again sends a new one.
    ASSERT_TRUE(handle().subscribe_depth({"AAPL"}, {}));
    EXPECT_TRUE(received("10", 2));

    // A delayed quote never prices a close.
    auto close = handle().close_position(model::KeyContext{"DU1234567"}, "", "AAPL");
    ASSERT_FALSE(close);
    EXPECT_EQ(close.error().text(), "No live quote for AAPL — cannot price the close");
}

// Smart depth builds a book of 10 rows per side: bids descend, asks ascend, and the best bid stays
// below the best ask. The depth request is checked, and a reset from the simulator must empty the
// book before it is filled again.
TEST_F(IbkrMarketData, DepthRowsBuildTheBookAndAResetClearsIt) {
    start(kFastMarket);
    ASSERT_TRUE(handle().subscribe_depth({"AAPL"}, {}));
    const auto full = events->wait_for(is<Depth>([](const Depth& d) { return d.bids.size() == 10 && d.asks.size() == 10; }));
    ASSERT_TRUE(full);
    const Depth& book = std::get<Depth>(*full);
    EXPECT_EQ(book.symbol, "AAPL");
    EXPECT_TRUE(std::ranges::is_sorted(book.bids, std::ranges::greater{}, &model::DepthLevel::price));
    EXPECT_TRUE(std::ranges::is_sorted(book.asks, std::ranges::less{}, &model::DepthLevel::price));
    EXPECT_LT(book.bids.front().price, book.asks.front().price);
    EXPECT_FALSE(book.bids.front().exchanges.empty()) << "smart depth names the venue of each row";

    ASSERT_TRUE(received("10", 1));
    const auto depth_requests = frames_of("10");
    // Field 15 carries 10, the rows kept per side, and field 16 carries the smart-depth flag.
    EXPECT_EQ(depth_requests[0].at(15), "10");
    EXPECT_EQ(depth_requests[0].at(16), "1") << "SMART depth";

    // Updates move the book; a reset empties it before it is built again.
    sim->control({{"cmd", "tick"}, {"symbol", "AAPL"}, {"steps", 3}});
    ASSERT_TRUE(events->wait_for(is<Depth>([](const Depth& d) { return d.bids.size() == 10; })));
    // Events from this index on are the ones that follow the reset.
    const std::size_t before_reset = events->seen().size();
    sim->control({{"cmd", "depthReset"}});
    // The reset is followed by the whole book as inserts: kept on top of the
    // old rows they would make 20 a side.
    sim->control({{"cmd", "tick"}, {"symbol", "AAPL"}, {"steps", 2}});
    // After the reset, this waits for a first Depth, lets the rebuild run, then gives a book of
    // more than 10 bids 300 ms to appear. That wait's result is dropped, because the loop below
    // checks every Depth since before_reset instead.
    ASSERT_TRUE(events->wait_for(is<Depth>([](const Depth&) { return true; })));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)events->wait_for(is<Depth>([](const Depth& d) { return d.bids.size() > 10; }), std::chrono::milliseconds(300));
    const auto& seen = events->seen();
    // Had the reset not emptied the book, the rebuild's inserts would stack on the old rows and
    // some side would exceed 10.
    for (std::size_t i = before_reset; i < seen.size(); ++i) {
        if (const auto* depth = std::get_if<Depth>(&seen[i])) {
            EXPECT_LE(depth->bids.size(), 10u);
            EXPECT_LE(depth->asks.size(), 10u);
        }
    }

    // Passing AAPL in the second list cancels its depth. Field 3 of the cancel repeats the
    // smart-depth flag the request was sent with.
    ASSERT_TRUE(handle().subscribe_depth({}, {"AAPL"}));
    EXPECT_TRUE(eventually([&] { return active_ids("depth").empty(); }));
    ASSERT_TRUE(received("11", 1));
    const auto cancels = frames_of("11");
    EXPECT_EQ(cancels[0].at(3), "1") << "cancelled with the request's smart-depth flag";
}

// With --depth-limit 1 the second symbol is refused and reported as a Notice naming MSFT, while
// AAPL's subscription stays the only one.
TEST_F(IbkrMarketData, DepthBeyondTheAccountsLimitIsRefusedClearly) {
    start({"--pnl-ms", "0", "--md-ms", "0", "--depth-limit", "1"});
    ASSERT_TRUE(handle().subscribe_depth({"AAPL", "MSFT"}, {}));
    const auto refused = events->wait_for(is<Notice>([](const Notice& n) { return n.text.find("MSFT") != std::string::npos; }));
    ASSERT_TRUE(refused);
    EXPECT_THAT(std::get<Notice>(*refused).text, HasSubstr("limit of depth requests"));
    EXPECT_EQ(active_ids("depth").size(), 1u);
}

// The last trade set on the simulator comes back as a TimeAndSale of price 150.11 and size 700,
// with its time in milliseconds. Field 14 of the tick-by-tick request asks for AllLast.
TEST_F(IbkrMarketData, TradesArriveAsTimeAndSalesAndTheLocalLimitHolds) {
    start(kFastMarket);
    ASSERT_TRUE(handle().subscribe_timeandsale({"AAPL"}, {}));
    ASSERT_TRUE(eventually([&] { return active_ids("tickByTick").size() == 1; }));
    set_quote({{"symbol", "AAPL"}, {"bid", 150.1}, {"ask", 150.12}, {"last", 150.11}, {"lastSize", 700}});
    const auto print = events->wait_for(is<TimeAndSale>([](const TimeAndSale& t) { return t.price == 150.11; }));
    ASSERT_TRUE(print);
    EXPECT_EQ(std::get<TimeAndSale>(*print).symbol, "AAPL");
    EXPECT_EQ(std::get<TimeAndSale>(*print).size, 700.0);
    EXPECT_GT(std::get<TimeAndSale>(*print).time, 1'600'000'000'000) << "milliseconds since 1970";
    EXPECT_EQ(frames_of("97").at(0).at(14), "AllLast");

    // MSFT and SPY bring the tick-by-tick count to three, so NESN fails in the adapter. The exact
    // count after a 100 ms pause confirms no fourth request reached the simulator.
    ASSERT_TRUE(handle().subscribe_timeandsale({"MSFT", "SPY"}, {}));
    auto fourth = handle().subscribe_timeandsale({"NESN"}, {});
    ASSERT_FALSE(fourth);
    EXPECT_THAT(fourth.error().text(), HasSubstr("at most 3 tick-by-tick subscriptions"));
    EXPECT_TRUE(received("97", 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames_of("97").size(), 3u) << "the refused one never reaches TWS";
}

// After the simulator reports restored-data-lost, the adapter requests quotes and depth again
// under fresh ticker ids and asks for the data type again.
TEST_F(IbkrMarketData, DataLostRequestsEverythingAgainUnderNewTickerIds) {
    start(kFastMarket);
    ASSERT_TRUE(handle().subscribe_quotes({"AAPL"}));
    ASSERT_TRUE(handle().subscribe_depth({"AAPL"}, {}));
    ASSERT_TRUE(eventually([&] { return active_ids("mktData").size() == 1 && active_ids("depth").size() == 1; }));
    // The ticker ids, in field 2, of every quote and depth request received before the loss.
    std::set<int> before;
    for (const auto& frame : sim->frames())
        if (frame.at(0) == "1" || frame.at(0) == "10") before.insert(std::stoi(frame.at(2)));

    sim->control({{"cmd", "link"}, {"state", "restored-data-lost"}});
    ASSERT_TRUE(eventually([&] { return active_ids("mktData").size() == 1 && active_ids("depth").size() == 1; }));
    std::set<int> all;
    for (const auto& frame : sim->frames())
        if (frame.at(0) == "1" || frame.at(0) == "10") all.insert(std::stoi(frame.at(2)));
    // Two ids from before the loss and two after make four distinct ids only if none was reused.
    EXPECT_EQ(all.size(), 4u) << "two new ids, none reused";
    for (const int id : active_ids("mktData")) EXPECT_FALSE(before.contains(id));
    EXPECT_TRUE(received("59", 2)) << "the data type is asked for again";

    set_quote({{"symbol", "AAPL"}, {"bid", 149.5}, {"ask", 149.52}});
    EXPECT_TRUE(quote_where("AAPL", [](const model::PriceQuote& q) { return q.bid == 149.5; }))
        << "quotes flow again on the new id";
}

// A close is a limit order: a long position sells at the bid and a short one buys at the ask.
// Without a live quote the close is refused.
TEST_F(IbkrMarketData, CloseIsALimitAtTheBidOrAskRoundedToTheTickAndRefusedWithoutAQuote) {
    start(kFastMarket);
    // No quote is subscribed yet, so nothing can price the close.
    auto refused = handle().close_position(model::KeyContext{"DU1234567"}, "", "AAPL");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "No live quote for AAPL — cannot price the close");

    ASSERT_TRUE(handle().subscribe_quotes({"AAPL", "MSFT"}));
    set_quote({{"symbol", "AAPL"}, {"bid", 151.01}, {"ask", 151.04}});
    set_quote({{"symbol", "MSFT"}, {"bid", 412.1}, {"ask", 412.13}});
    ASSERT_TRUE(quote_where("AAPL", [](const model::PriceQuote& q) { return q.bid == 151.01; }));
    ASSERT_TRUE(quote_where("MSFT", [](const model::PriceQuote& q) { return q.ask == 412.13; }));

    // DU1234567 holds 100 AAPL (long: sell at the bid) and -20 MSFT (short: buy at the ask).
    auto long_close = handle().close_position(model::KeyContext{"DU1234567"}, "", "AAPL");
    ASSERT_TRUE(long_close) << long_close.error().render();
    EXPECT_THAT(*long_close, HasSubstr("SELL 100 AAPL LMT 151.01"));
    auto short_close = handle().close_position(model::KeyContext{"DU1234567"}, "", "MSFT");
    ASSERT_TRUE(short_close) << short_close.error().render();
    EXPECT_THAT(*short_close, HasSubstr("BUY 20 MSFT LMT 412.13"));

    ASSERT_TRUE(received("3", 2));
    const auto orders = frames_of("3");
    // placeOrder: action, quantity, type and limit follow the contract block.
    EXPECT_EQ(orders[0].at(16), "SELL");
    EXPECT_EQ(orders[0].at(17), "100");
    EXPECT_EQ(orders[0].at(18), "LMT");
    EXPECT_EQ(orders[0].at(19), "151.01");
    EXPECT_EQ(orders[1].at(16), "BUY");
    EXPECT_EQ(orders[1].at(19), "412.13");

    // DU1234567 holds no SPY, so the close fails with its own text rather than the no-quote one.
    auto flat = handle().close_position(model::KeyContext{"DU1234567"}, "", "SPY");
    ASSERT_FALSE(flat) << "SPY is held in the other account only";
    EXPECT_EQ(flat.error().text(), "No open position in SPY");
}

TEST_F(IbkrMarketData, LimitPricesGoOutOnTheContractsTick) {
    start(kFastMarket);
    ASSERT_TRUE(handle().subscribe_quotes({"AAPL"}));
    ASSERT_TRUE(eventually([&] { return active_ids("mktData").size() == 1; }));
    set_quote({{"symbol", "AAPL"}, {"bid", 150.0}, {"ask", 150.02}});
    ASSERT_TRUE(quote_where("AAPL", [](const model::PriceQuote& q) { return q.bid == 150.0; }));
    ASSERT_TRUE(handle().place_order(model::KeyContext{"DU1234567"}, "AAPL", "BUY", 5, "LIMIT", 150.0199, std::nullopt, "DAY", std::nullopt,
                                     std::nullopt));
    ASSERT_TRUE(handle().place_order(model::KeyContext{"DU1234567"}, "AAPL", "SELL", 5, "LIMIT", 150.0101, std::nullopt, "DAY", std::nullopt,
                                     std::nullopt));
    ASSERT_TRUE(received("3", 2));
    const auto orders = frames_of("3");
    EXPECT_EQ(orders[0].at(19), "150.01") << "a buy rounds down";
    EXPECT_EQ(orders[1].at(19), "150.02") << "a sell rounds up";
}

}  // namespace
}  // namespace kelvaro::ibkr
