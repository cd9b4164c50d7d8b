// The market panels' state: the depth book (aggregation by price, best
// first, the level cap, the empty snapshot that clears it), the time & sales
// history (bounded at 500 prints a symbol, each classified against the quote
// of its moment) and the sparkline's series (one-second buckets over the
// last five minutes, bounded in count, trades replacing mids), through
// AppState::apply as well as on their own.
//
// One file on purpose: the folder's tests then stay in one unity batch (see
// the note on GCC 12's -Warray-bounds in the report of this change).
#include <gtest/gtest.h>

#include <limits>

#include "model/bounded_ring.hpp"
#include "model/market_book.hpp"
#include "model/price_trail.hpp"
#include "model/print_history.hpp"
#include "model/state.hpp"

namespace kelvaro::model {
namespace {

// ---- the depth book ---------------------------------------------------------

using Venues = std::vector<std::pair<std::string, std::int64_t>>;

// Builds a level whose one venue carries the whole size, or with no venues when the venue name is
// empty.
DepthLevel row(double price, std::int64_t size, std::string venue = {}) {
    DepthLevel level{.price = price, .size = size, .exchanges = {}};
    if (!venue.empty()) level.exchanges.emplace_back(std::move(venue), size);
    return level;
}

// Lists the prices in book order, so tests can compare order and content in one check.
std::vector<double> prices(const std::vector<DepthLevel>& levels) {
    std::vector<double> out;
    for (const DepthLevel& level : levels) out.push_back(level.price);
    return out;
}

// Lists the sizes in book order, parallel to prices.
std::vector<std::int64_t> sizes(const std::vector<DepthLevel>& levels) {
    std::vector<std::int64_t> out;
    for (const DepthLevel& level : levels) out.push_back(level.size);
    return out;
}

TEST(MarketBook, RowsOfOnePriceAreMergedWithTheirVenues) {
    // IBKR SMART depth: one row per venue, several venues at one price.
    MarketBook book;
    // The three bid rows at 189.50 sum to 100 + 200 + 5 = 305. NSDQ comes before ARCA, in the
    // order the venues first appeared. The asks sum to 300 + 10 = 310.
    book.apply({row(189.50, 100, "NSDQ"), row(189.50, 200, "ARCA"), row(189.49, 50, "BATS"), row(189.50, 5, "NSDQ")},
               {row(189.60, 300, "ARCA"), row(189.60, 10, "IEX")});
    ASSERT_EQ(prices(book.bids()), (std::vector<double>{189.50, 189.49}));
    EXPECT_EQ(sizes(book.bids()), (std::vector<std::int64_t>{305, 50}));
    // The venue named twice at one price is listed once, its sizes summed.
    EXPECT_EQ(book.bids()[0].exchanges, (Venues{{"NSDQ", 105}, {"ARCA", 200}}));
    EXPECT_EQ(book.bids()[1].exchanges, (Venues{{"BATS", 50}}));
    ASSERT_EQ(book.asks().size(), 1U);
    EXPECT_EQ(book.asks()[0].size, 310);
    EXPECT_EQ(book.asks()[0].exchanges, (Venues{{"ARCA", 300}, {"IEX", 10}}));
}

TEST(MarketBook, DxTradeLevelsWithExchangesAreKeptAsTheyCome) {
    MarketBook book;
    // A level that already lists its venues, with its size equal to their sum, passes through
    // unchanged when it is alone at its price.
    DepthLevel level{.price = 10.0, .size = 700, .exchanges = {{"NSDQ", 400}, {"EDGX", 300}}};
    // An empty ask side leaves the asks empty and does not affect the bids.
    book.apply({level}, {});
    ASSERT_EQ(book.bids().size(), 1U);
    EXPECT_EQ(book.bids()[0], level);
    EXPECT_TRUE(book.asks().empty());
}

TEST(MarketBook, BestFirstWhateverTheOrderTheRowsCameIn) {
    MarketBook book;
    // Bids come out highest price first and asks lowest first, whatever the input order.
    book.apply({row(10.01, 1), row(10.03, 1), row(10.02, 1)}, {row(10.06, 1), row(10.04, 1), row(10.05, 1)});
    EXPECT_EQ(prices(book.bids()), (std::vector<double>{10.03, 10.02, 10.01}));
    EXPECT_EQ(prices(book.asks()), (std::vector<double>{10.04, 10.05, 10.06}));
}

TEST(MarketBook, AtMostTenLevelsASideTheBestOnes) {
    std::vector<DepthLevel> bids;
    std::vector<DepthLevel> asks;
    // 20 rows a side on 15 prices: the first five prices carry two venues.
    for (int i = 0; i < 15; ++i) {
        bids.push_back(row(100.0 - i * 0.01, 10, "A"));
        asks.push_back(row(100.01 + i * 0.01, 10, "A"));
        if (i < 5) {
            bids.push_back(row(100.0 - i * 0.01, 5, "B"));
            asks.push_back(row(100.01 + i * 0.01, 5, "B"));
        }
    }
    MarketBook book;
    book.apply(std::move(bids), std::move(asks));
    // Only the ten best prices survive: bids from 100.00 down to 99.91, asks from 100.01 up to
    // 100.10. Level 4 still merges two rows, 10 + 5 = 15, while level 5 has only the single row of
    // 10.
    ASSERT_EQ(book.bids().size(), MarketBook::kMaxLevels);
    ASSERT_EQ(book.asks().size(), MarketBook::kMaxLevels);
    EXPECT_DOUBLE_EQ(book.bids().front().price, 100.0);
    EXPECT_DOUBLE_EQ(book.bids().back().price, 99.91);
    EXPECT_DOUBLE_EQ(book.asks().front().price, 100.01);
    EXPECT_DOUBLE_EQ(book.asks().back().price, 100.10);
    EXPECT_EQ(book.bids()[4].size, 15);
    EXPECT_EQ(book.bids()[5].size, 10);
}

TEST(MarketBook, AnEmptySnapshotClearsTheBook) {
    MarketBook book;
    book.apply({row(10.0, 1)}, {row(10.1, 2)});
    EXPECT_FALSE(book.empty());
    // An empty snapshot clears the levels but keeps the fact that levels were seen. It is also
    // counted, which makes two snapshots here.
    book.apply({}, {});
    EXPECT_TRUE(book.empty());
    EXPECT_TRUE(book.had_levels());
    EXPECT_FALSE(book.closed_before_levels());
    EXPECT_EQ(book.snapshots(), 2U);
}

TEST(MarketBook, ABookClosedBeforeItHadLevelsIsToldApart) {
    // When the first snapshot is empty, the book reads as closed before it had levels. A later
    // snapshot with a level clears that. A book that has received nothing at all is not marked.
    MarketBook refused;
    refused.apply({}, {});
    EXPECT_TRUE(refused.closed_before_levels());
    refused.apply({row(10.0, 1)}, {});
    EXPECT_FALSE(refused.closed_before_levels());

    MarketBook waiting;
    EXPECT_FALSE(waiting.closed_before_levels());
}

TEST(MarketBook, UnusablePricesAndEmptyLevelsAreDropped) {
    MarketBook book;
    // Bid rows with a NaN, zero, negative or infinite price, or with a zero size, are dropped,
    // which leaves only 9.98. At ask 10.0 the -3 row is summed with the +3 row rather than dropped
    // on its own.
    book.apply({row(std::numeric_limits<double>::quiet_NaN(), 5), row(0.0, 5), row(-1.0, 5), row(9.99, 0),
                row(9.98, 7), row(std::numeric_limits<double>::infinity(), 1)},
               {row(10.0, -3), row(10.0, 3), row(10.01, 4)});
    EXPECT_EQ(prices(book.bids()), (std::vector<double>{9.98}));
    // A level whose sizes add up to zero is no level.
    EXPECT_EQ(prices(book.asks()), (std::vector<double>{10.01}));
}

TEST(MarketBook, SizesSaturateInsteadOfOverflowing) {
    constexpr std::int64_t kHigh = std::numeric_limits<std::int64_t>::max();
    MarketBook book;
    // Two rows of the int64 maximum at one price and venue would overflow when summed. Both the
    // level size and the venue's entry are held at the maximum instead.
    book.apply({row(1.5, kHigh, "A"), row(1.5, kHigh, "A")}, {});
    ASSERT_EQ(book.bids().size(), 1U);
    EXPECT_EQ(book.bids()[0].size, kHigh);
    EXPECT_EQ(book.bids()[0].exchanges, (Venues{{"A", kHigh}}));
}

TEST(MarketBook, SamePriceToleratesOnlyRoundingNoise) {
    // Equality absorbs float error such as 0.1 + 0.2 against 0.3. A one-cent step, and even 0.0001
    // against 0.0002, still count as different prices, so the tolerance is below 0.0001.
    EXPECT_TRUE(same_price(189.5, 189.5));
    EXPECT_TRUE(same_price(0.1 + 0.2, 0.3));
    EXPECT_FALSE(same_price(189.50, 189.51));
    EXPECT_FALSE(same_price(0.0001, 0.0002));
}

TEST(MarketBookInState, DepthEventsReplaceTheSymbolsBook) {
    AppState state;
    // Each event replaces only its own symbol's book. AAPL's two bid rows at 1.0 merge into one
    // level of size 3.
    state.apply(event::Depth{.symbol = "AAPL", .bids = {row(1.0, 1), row(1.0, 2)}, .asks = {row(1.1, 3)}});
    state.apply(event::Depth{.symbol = "MSFT", .bids = {row(2.0, 1)}, .asks = {}});
    ASSERT_TRUE(state.books.contains("AAPL"));
    EXPECT_EQ(sizes(state.books.at("AAPL").bids()), (std::vector<std::int64_t>{3}));
    // An empty AAPL snapshot clears AAPL alone, and MSFT's book keeps its level.
    state.apply(event::Depth{.symbol = "AAPL", .bids = {}, .asks = {}});
    EXPECT_TRUE(state.books.at("AAPL").empty());
    EXPECT_FALSE(state.books.at("MSFT").empty());
    // A book without a symbol has no place.
    state.apply(event::Depth{.symbol = "", .bids = {row(1.0, 1)}, .asks = {}});
    EXPECT_FALSE(state.books.contains(""));
}

// ---- the time & sales history ------------------------------------------------

event::TimeAndSale print_event(std::string symbol, std::int64_t time, double price, double size = 100,
                               std::string exchange = "NSDQ") {
    // Builds a trade event with a default size of 100 and a default venue, so tests only state
    // what they vary.
    return event::TimeAndSale{
        .symbol = std::move(symbol), .exchange = std::move(exchange), .time = time, .price = price, .size = size};
}

TEST(BoundedRing, KeepsTheNewestElementsInOrder) {
    // After five pushes into capacity 3, only 3, 4 and 5 remain, because each push past capacity
    // drops the front element.
    BoundedRing<int> ring(3);
    EXPECT_TRUE(ring.empty());
    for (int i = 1; i <= 5; ++i) ring.push_back(i);
    ASSERT_EQ(ring.size(), 3U);
    EXPECT_EQ(ring.front(), 3);
    EXPECT_EQ(ring[1], 4);
    EXPECT_EQ(ring.back(), 5);
    EXPECT_EQ(ring.capacity(), 3U);
}

TEST(BoundedRing, PoppedSlotsAreReusedInOrder) {
    // Indexing from 0 stays relative to the oldest element even after pops and pushes have moved
    // its start. The capacity stays at 4 after the ring has been emptied.
    BoundedRing<int> ring(4);
    for (int i = 1; i <= 3; ++i) ring.push_back(i);  // 1 2 3
    ring.pop_front();                                // 2 3
    ring.push_back(4);                               // 2 3 4
    ring.push_back(5);                               // 2 3 4 5
    ring.push_back(6);                               // 3 4 5 6
    ring.pop_front();
    ring.pop_front();                                // 5 6
    ring.push_back(7);                               // 5 6 7
    ASSERT_EQ(ring.size(), 3U);
    EXPECT_EQ(ring[0], 5);
    EXPECT_EQ(ring[1], 6);
    EXPECT_EQ(ring[2], 7);
    ring.pop_front();
    ring.pop_front();
    ring.pop_front();
    EXPECT_TRUE(ring.empty());
    ring.push_back(8);
    EXPECT_EQ(ring.front(), 8);
    EXPECT_EQ(ring.capacity(), 4U);
}

TEST(BoundedRing, AZeroBoundHoldsNothing) {
    // With capacity 0 a push stores nothing, and it does not fail.
    BoundedRing<int> ring(0);
    ring.push_back(1);
    EXPECT_TRUE(ring.empty());
}

TEST(PrintHistory, The501stPrintDropsTheOldest) {
    AppState state;
    // 500 prints fill the history exactly. oldest(0) and newest(0) index from opposite ends.
    for (int i = 0; i < 500; ++i) state.apply(print_event("AAPL", 1000 + i, 100.0 + i * 0.01));
    const PrintHistory& history = state.prints.at("AAPL");
    ASSERT_EQ(history.size(), 500U);
    EXPECT_EQ(history.oldest(0).time, 1000);
    EXPECT_EQ(history.newest(0).time, 1499);

    // The 501st print drops time 1000. total() counts every print ever added, which is 501, while
    // size() stays at kCapacity.
    state.apply(print_event("AAPL", 1500, 105.0));
    EXPECT_EQ(history.size(), PrintHistory::kCapacity);
    EXPECT_EQ(history.oldest(0).time, 1001);
    EXPECT_EQ(history.newest(0).time, 1500);
    EXPECT_EQ(history.newest(1).time, 1499);
    EXPECT_EQ(history.total(), 501U);
    // The history's storage does not grow past kCapacity.
    EXPECT_LE(history.capacity(), PrintHistory::kCapacity);
}

TEST(PrintHistory, MemoryStaysBoundedOverALongBurst) {
    PrintHistory history;
    // Of 20,000 prints, only the last 500 remain, times 19,500 through 19,999, and the storage
    // stays at exactly kCapacity.
    for (int i = 0; i < 20'000; ++i) history.add(Print{.time = i, .price = 1.0, .size = 1.0, .exchange = "X"});
    EXPECT_EQ(history.size(), PrintHistory::kCapacity);
    EXPECT_EQ(history.capacity(), PrintHistory::kCapacity);
    EXPECT_EQ(history.newest(0).time, 19'999);
    EXPECT_EQ(history.oldest(0).time, 19'500);
}

TEST(PrintHistory, EachSymbolKeepsItsOwnPrintsNewestLast) {
    AppState state;
    state.apply(print_event("AAPL", 1, 10.0, 5, "ARCA"));
    state.apply(print_event("MSFT", 2, 20.0));
    // A print with an empty venue and a fractional size is kept as given. No quote has arrived for
    // AAPL, so its side is Unknown.
    state.apply(print_event("AAPL", 3, 10.5, 0.5, ""));
    const PrintHistory& aapl = state.prints.at("AAPL");
    ASSERT_EQ(aapl.size(), 2U);
    EXPECT_EQ(aapl.newest(0),
              (Print{.time = 3, .price = 10.5, .size = 0.5, .exchange = "", .side = PrintSide::Unknown}));
    EXPECT_EQ(aapl.newest(1).exchange, "ARCA");
    EXPECT_EQ(state.prints.at("MSFT").size(), 1U);
}

TEST(PrintHistory, PrintsWithoutSymbolOrPriceAreNotTrades) {
    AppState state;
    // An empty symbol, a zero price and a NaN price each create neither a print history nor a
    // price trail.
    state.apply(print_event("", 1, 10.0));
    state.apply(print_event("AAPL", 1, 0.0));
    state.apply(print_event("AAPL", 1, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(state.prints.empty());
    EXPECT_TRUE(state.trails.empty());
}

TEST(PrintHistory, PrintsAreClassifiedAgainstTheQuoteOfTheirMoment) {
    AppState state;
    // Against bid 189.50 and ask 189.60, the prints 189.60 and 189.70 are at or above the ask,
    // 189.55 is between, and 189.50 and 189.40 are at or below the bid. After the quote moves to
    // 189.70/189.80, 189.60 falls below the new bid.
    state.apply(print_event("AAPL", 1, 189.55));  // no quote yet
    state.apply(event::Quote{.quote = PriceQuote{.bid = 189.50, .ask = 189.60, .symbol = "AAPL"}});
    state.apply(print_event("AAPL", 2, 189.60));
    state.apply(print_event("AAPL", 3, 189.70));
    state.apply(print_event("AAPL", 4, 189.55));
    state.apply(print_event("AAPL", 5, 189.50));
    state.apply(print_event("AAPL", 6, 189.40));
    // The quote moves: earlier prints keep their side.
    state.apply(event::Quote{.quote = PriceQuote{.bid = 189.70, .ask = 189.80, .symbol = "AAPL"}});
    state.apply(print_event("AAPL", 7, 189.60));
    const PrintHistory& history = state.prints.at("AAPL");
    const std::vector<PrintSide> expected{PrintSide::Unknown,      PrintSide::AtOrAboveAsk, PrintSide::AtOrAboveAsk,
                                          PrintSide::Between,      PrintSide::AtOrBelowBid, PrintSide::AtOrBelowBid,
                                          PrintSide::AtOrBelowBid};
    ASSERT_EQ(history.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(history.oldest(i).side, expected[i]) << i;
}

TEST(ClassifyPrint, OneSideKnownAndCrossedQuotes) {
    // With only an ask, any lower price counts as between, and with only a bid, any higher one
    // does. With a crossed quote, 10.05 meets both tests and gets AtOrAboveAsk, so the ask test
    // wins. A quote with neither side, or no quote at all, gives Unknown.
    const PriceQuote ask_only{.ask = 10.0, .symbol = "X"};
    EXPECT_EQ(classify_print(10.0, &ask_only), PrintSide::AtOrAboveAsk);
    EXPECT_EQ(classify_print(9.0, &ask_only), PrintSide::Between);
    const PriceQuote bid_only{.bid = 10.0, .symbol = "X"};
    EXPECT_EQ(classify_print(10.0, &bid_only), PrintSide::AtOrBelowBid);
    EXPECT_EQ(classify_print(11.0, &bid_only), PrintSide::Between);
    const PriceQuote crossed{.bid = 10.1, .ask = 10.0, .symbol = "X"};
    EXPECT_EQ(classify_print(10.05, &crossed), PrintSide::AtOrAboveAsk);
    const PriceQuote empty{.symbol = "X"};
    EXPECT_EQ(classify_print(10.0, &empty), PrintSide::Unknown);
    EXPECT_EQ(classify_print(10.0, nullptr), PrintSide::Unknown);
}

// ---- the sparkline's series --------------------------------------------------

constexpr std::int64_t kT0 = 1'714'572'000'000;  // 2024-05-01T14:00:00Z

// Lists each point's bucket start time in order.
std::vector<std::int64_t> times(const PriceTrail& trail) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < trail.size(); ++i) out.push_back(trail.points()[i].time);
    return out;
}

TEST(PriceTrail, PricesOfOneSecondShareAPointWithTheirLastHighAndLow) {
    PriceTrail trail;
    // kT0 is a whole second, so +10, +500 and +999 share the kT0 bucket: its last price is 99.5
    // (the latest one), its high 101.0 and its low 99.5. +1000 opens the next bucket. window_end
    // is the end of that newest bucket, kT0 + 2000.
    trail.add_trade(kT0 + 10, 100.0);
    trail.add_trade(kT0 + 500, 101.0);
    trail.add_trade(kT0 + 999, 99.5);
    trail.add_trade(kT0 + 1000, 100.5);
    ASSERT_EQ(trail.size(), 2U);
    EXPECT_EQ(trail.points()[0], (TrailPoint{.time = kT0, .last = 99.5, .high = 101.0, .low = 99.5}));
    EXPECT_EQ(trail.points()[1], (TrailPoint{.time = kT0 + 1000, .last = 100.5, .high = 100.5, .low = 100.5}));
    EXPECT_EQ(trail.last(), 100.5);
    ASSERT_TRUE(trail.range());
    EXPECT_EQ(trail.range()->low, 99.5);
    EXPECT_EQ(trail.range()->high, 101.0);
    EXPECT_EQ(trail.window_end(), kT0 + 2000);
}

TEST(PriceTrail, KeepsTheLastFiveMinutesAndNoMoreThan300Points) {
    PriceTrail trail;
    // Ten minutes of one price a second.
    for (int second = 0; second < 600; ++second) trail.add_trade(kT0 + second * 1000LL, 100.0 + second);
    // Over 600 one-second points, the five-minute window and the 300-point cap both keep seconds
    // 300 to 599. The lowest price left is therefore 100 + 300 = 400.
    ASSERT_EQ(trail.size(), PriceTrail::kMaxPoints);
    EXPECT_EQ(PriceTrail::kMaxPoints, 300U);
    EXPECT_EQ(trail.points().front().time, kT0 + 300'000);
    EXPECT_EQ(trail.points().back().time, kT0 + 599'000);
    EXPECT_EQ(trail.range()->low, 400.0);
    EXPECT_LE(trail.points().capacity(), PriceTrail::kMaxPoints);
}

TEST(PriceTrail, AGapDropsWhatFallsOutOfTheWindow) {
    PriceTrail trail;
    // Five minutes before the newest point at +330,000, the kT0 point falls out while +60,000
    // stays.
    trail.add_trade(kT0, 1.0);
    trail.add_trade(kT0 + 60'000, 2.0);
    trail.add_trade(kT0 + 330'000, 3.0);
    EXPECT_EQ(times(trail), (std::vector<std::int64_t>{kT0 + 60'000, kT0 + 330'000}));
}

TEST(PriceTrail, ALatePrintJoinsTheNewestBucket) {
    PriceTrail trail;
    // A print earlier than the newest bucket is folded into that bucket, updating its last price
    // and its low, instead of adding an earlier point.
    trail.add_trade(kT0 + 5000, 10.0);
    trail.add_trade(kT0 + 1000, 9.0);  // out of order: never back in time
    ASSERT_EQ(trail.size(), 1U);
    EXPECT_EQ(trail.points()[0], (TrailPoint{.time = kT0 + 5000, .last = 9.0, .high = 10.0, .low = 9.0}));
    // Absurd times are clamped, not overflowed.
    trail.add_trade(std::numeric_limits<std::int64_t>::max(), 11.0);
    trail.add_trade(std::numeric_limits<std::int64_t>::min(), 12.0);
    // Even the minimum time is treated as a late print, and its price becomes the last price.
    EXPECT_EQ(trail.last(), 12.0);
    EXPECT_LE(trail.size(), PriceTrail::kMaxPoints);
}

TEST(PriceTrail, TradesReplaceMidsAndMidsNeverReturn) {
    PriceTrail trail;
    // Mids fill the trail until the first trade. That trade discards the mid points and leaves one
    // point, and later mids are ignored.
    trail.add_mid(kT0, 100.05);
    trail.add_mid(kT0 + 1000, 100.15);
    EXPECT_EQ(trail.source(), PriceTrail::Source::Mids);
    EXPECT_EQ(trail.size(), 2U);
    trail.add_trade(kT0 + 2000, 100.10);
    EXPECT_EQ(trail.source(), PriceTrail::Source::Trades);
    ASSERT_EQ(trail.size(), 1U);
    trail.add_mid(kT0 + 3000, 100.50);
    EXPECT_EQ(trail.size(), 1U);
    EXPECT_EQ(trail.last(), 100.10);
}

TEST(PriceTrail, UnusablePricesAreIgnored) {
    PriceTrail trail;
    // Zero, negative and infinite prices leave the trail empty, with no source, no range and a
    // window_end of 0.
    trail.add_trade(kT0, 0.0);
    trail.add_trade(kT0, -1.0);
    trail.add_mid(kT0, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(trail.empty());
    EXPECT_EQ(trail.source(), PriceTrail::Source::None);
    EXPECT_FALSE(trail.range());
    EXPECT_EQ(trail.window_end(), 0);
}

TEST(PriceTrailInState, QuotesAddMidsUntilAPrintComes) {
    AppState state;
    // A bid alone gives no mid. When the ask arrives in a later quote, the bid that was kept
    // combines with it into (10.0 + 10.2) / 2 = 10.1.
    state.apply(event::Quote{.quote = PriceQuote{.bid = 10.0, .symbol = "AAPL"}});
    EXPECT_FALSE(state.trails.contains("AAPL"));  // no ask yet: no mid
    state.apply(event::Quote{.quote = PriceQuote{.ask = 10.2, .symbol = "AAPL"}});
    ASSERT_TRUE(state.trails.contains("AAPL"));
    EXPECT_EQ(state.trails.at("AAPL").source(), PriceTrail::Source::Mids);
    EXPECT_DOUBLE_EQ(*state.trails.at("AAPL").last(), 10.1);
    // A whole quote feeds it too.
    state.apply(event::Quote{.quote = PriceQuote{.bid = 11.0, .ask = 11.2, .symbol = "AAPL"}, .whole = true});
    // The whole quote replaces both sides, giving (11.0 + 11.2) / 2 = 11.1.
    EXPECT_DOUBLE_EQ(*state.trails.at("AAPL").last(), 11.1);

    // Once a print arrives, the source becomes trades. A later quote with mid 12.1 adds nothing,
    // which leaves the single trade point 11.15.
    state.apply(event::TimeAndSale{.symbol = "AAPL", .exchange = "Q", .time = kT0, .price = 11.15, .size = 1});
    EXPECT_EQ(state.trails.at("AAPL").source(), PriceTrail::Source::Trades);
    state.apply(event::Quote{.quote = PriceQuote{.bid = 12.0, .ask = 12.2, .symbol = "AAPL"}});
    EXPECT_EQ(state.trails.at("AAPL").size(), 1U);
    EXPECT_DOUBLE_EQ(*state.trails.at("AAPL").last(), 11.15);
}

}  // namespace
}  // namespace kelvaro::model
