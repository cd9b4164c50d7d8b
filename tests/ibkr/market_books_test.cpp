// The pieces the market-data stream is built from: the order book kept
// from TWS's row changes, and top-of-book ticks applied to a quote.

#include <gtest/gtest.h>

#include "ibkr/depth_book.hpp"
#include "ibkr/quote_ticks.hpp"

namespace kelvaro::ibkr {
namespace {

// Every change is for req_id 1 with smart_depth set. As the tests below show, operation 0 inserts,
// 1 updates and 2 deletes, and side 1 fills bids while side 0 fills asks.
tws::MarketDepth change(int position, int operation, int side, double price, double size, const char* venue = "") {
    return tws::MarketDepth{.req_id = 1, .position = position, .market_maker = venue, .operation = operation,
                            .side = side, .price = price, .size = size, .smart_depth = true};
}

// Reduces a side to its prices, so that row order can be compared as one vector.
std::vector<double> prices(const std::vector<model::DepthLevel>& side) {
    std::vector<double> out;
    for (const auto& level : side) out.push_back(level.price);
    return out;
}

// Rows are positions within a side, not price levels, and the expected vectors follow row order.
// After the update and the delete, the bids read 9.995 then 9.98, with row 0 now carrying the
// update's size 50 and only EDGX as its venue. The ask side, a single row 0, is untouched.
TEST(DepthBook, InsertsShiftRowsDownUpdatesReplaceDeletesShiftUp) {
    DepthBook book;
    book.apply(change(0, 0, 1, 10.00, 100, "NSDQ"));
    book.apply(change(1, 0, 1, 9.98, 200, "ARCA"));
    book.apply(change(1, 0, 1, 9.99, 300, "BATS"));  // between the two: 9.98 moves to row 2
    book.apply(change(0, 0, 0, 10.01, 400, "IEX"));
    EXPECT_EQ(prices(book.event("AAPL").bids), (std::vector<double>{10.00, 9.99, 9.98}));

    book.apply(change(1, 1, 1, 9.995, 50, "EDGX"));  // update row 1 in place
    book.apply(change(0, 2, 1, 0, 0));               // delete the best bid: the rest move up
    const auto depth = book.event("AAPL");
    EXPECT_EQ(depth.symbol, "AAPL");
    EXPECT_EQ(prices(depth.bids), (std::vector<double>{9.995, 9.98}));
    EXPECT_EQ(depth.bids[0].size, 50);
    ASSERT_EQ(depth.bids[0].exchanges.size(), 1u);
    EXPECT_EQ(depth.bids[0].exchanges[0].first, "EDGX");
    EXPECT_EQ(prices(depth.asks), (std::vector<double>{10.01}));
}

// An insert past the end, and an update or delete of a row that does not exist, each leave the
// book empty.
TEST(DepthBook, ChangesForRowsThatDoNotExistAreIgnoredAndClearEmptiesBothSides) {
    DepthBook book;
    book.apply(change(3, 0, 1, 9.0, 1));   // insert beyond the end
    book.apply(change(0, 1, 0, 9.0, 1));   // update of a missing row
    book.apply(change(5, 2, 1, 0, 0));     // delete of a missing row
    EXPECT_TRUE(book.empty());
    // Each insert goes to row 0 and pushes older rows down, so only the DepthBook::kMaxRows cap
    // keeps the ask side from reaching 80 rows.
    for (int row = 0; row < 80; ++row) book.apply(change(0, 0, 0, 10.0 + row, 1));
    EXPECT_EQ(book.event("X").asks.size(), DepthBook::kMaxRows) << "a flood of inserts stays bounded";
    book.apply(change(0, 0, 1, 9.0, 1));
    book.clear();
    EXPECT_TRUE(book.empty());
    EXPECT_TRUE(book.event("X").bids.empty());
}

// apply_tick returns true when the tick changed a field the quote holds, and false for a type it
// does not show, such as 6. The string type 45 is in seconds and lands in time as milliseconds:
// 1736951400 becomes 1736951400000. The delayed types 67 and 71 fill ask and last_size and also
// set delayed.
TEST(QuoteTicks, LiveAndDelayedTypesFillTheSameFieldsAndMarkDelayed) {
    model::PriceQuote quote;
    EXPECT_TRUE(apply_tick(quote, tws::TickPrice{.req_id = 1, .tick_type = 1, .price = 150.25, .size = 300}));
    EXPECT_TRUE(apply_tick(quote, tws::TickPrice{.req_id = 1, .tick_type = 2, .price = 150.26, .size = 200}));
    EXPECT_TRUE(apply_tick(quote, tws::TickSize{.req_id = 1, .tick_type = 8, .size = 1234567}));
    EXPECT_TRUE(apply_tick(quote, tws::TickString{.req_id = 1, .tick_type = 45, .value = "1736951400"}));
    EXPECT_EQ(quote.bid, 150.25);
    EXPECT_EQ(quote.bid_size, 300);
    EXPECT_EQ(quote.ask, 150.26);
    EXPECT_EQ(quote.volume, 1234567);
    EXPECT_EQ(quote.time, 1736951400000);
    EXPECT_FALSE(quote.delayed);
    EXPECT_FALSE(apply_tick(quote, tws::TickPrice{.req_id = 1, .tick_type = 6, .price = 151.5, .size = 0}))
        << "the day's high is not shown";

    model::PriceQuote delayed;
    EXPECT_TRUE(apply_tick(delayed, tws::TickPrice{.req_id = 2, .tick_type = 67, .price = 149.85, .size = 300}));
    EXPECT_TRUE(apply_tick(delayed, tws::TickSize{.req_id = 2, .tick_type = 71, .size = 100}));
    EXPECT_EQ(delayed.ask, 149.85);
    EXPECT_EQ(delayed.last_size, 100);
    EXPECT_TRUE(delayed.delayed);
}

// A price of -1 clears bid and counts as a change. A zero price with zero size leaves bid empty
// and returns false. A time string that is not a number leaves time unset and returns false.
TEST(QuoteTicks, NoValueClearsThePriceInsteadOfKeepingAnOldOne) {
    model::PriceQuote quote;
    // This call only sets a first bid; its return value is not checked.
    apply_tick(quote, tws::TickPrice{.req_id = 1, .tick_type = 1, .price = 150.2, .size = 50, .attr_mask = 6});
    EXPECT_TRUE(apply_tick(quote, tws::TickPrice{.req_id = 1, .tick_type = 1, .price = -1.0, .size = 0}));
    EXPECT_FALSE(quote.bid);
    EXPECT_FALSE(apply_tick(quote, tws::TickPrice{.req_id = 1, .tick_type = 1, .price = 0.0, .size = 0}))
        << "a zero price without size is no price either";
    EXPECT_FALSE(quote.bid);
    EXPECT_FALSE(apply_tick(quote, tws::TickString{.req_id = 1, .tick_type = 45, .value = "soon"}));
    EXPECT_FALSE(quote.time);
}

}  // namespace
}  // namespace kelvaro::ibkr
