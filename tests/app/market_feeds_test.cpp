// The subscriptions behind the market panels: depth and time & sales of the
// active symbol while a panel is on screen, the old symbol removed in the
// same call, asked again on a new session, nothing while the link is down,
// and what a refusal shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/market/market_feeds.hpp"
#include "app/panels/depth_ladder_view.hpp"
#include "app/panels/market_side_panel.hpp"
#include "market_fixture.hpp"

namespace kelvaro::app {
namespace {

using ::testing::HasSubstr;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using market_test::MarketBroker;
using FeedSymbols = std::vector<std::string>;

// Each test starts with a handle on a NiceMock broker and AAPL as the active symbol. NiceMock
// stays quiet about calls no test expects, such as those from the panels.
class MarketFeedsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.handle = broker;
        app.broker_name = "scripted";
        app.active_symbol = "AAPL";
    }
    // Every change of subscribed symbols goes out as one depth call and one time & sales call,
    // both with the same add and remove lists.
    void expect_change(const FeedSymbols& add, const FeedSymbols& remove) {
        EXPECT_CALL(*broker, subscribe_depth(add, remove)).Times(1);
        EXPECT_CALL(*broker, subscribe_timeandsale(add, remove)).Times(1);
    }

    std::shared_ptr<NiceMock<MarketBroker>> broker = std::make_shared<NiceMock<MarketBroker>>();
    App app;
};

TEST_F(MarketFeedsTest, NothingIsAskedWhileNoPanelIsOnScreen) {
    EXPECT_CALL(*broker, subscribe_depth).Times(0);
    EXPECT_CALL(*broker, subscribe_timeandsale).Times(0);
    // false means no market panel is on screen. Nothing is subscribed and no symbol is recorded.
    follow_market_feeds(app, false);
    follow_market_feeds(app, false);
    EXPECT_EQ(app.market_feeds.symbol, std::nullopt);
}

// The second call with the same symbol and screen must send nothing, since each call is expected
// exactly once.
TEST_F(MarketFeedsTest, TheActiveSymbolIsAskedOnceWhileOnScreen) {
    expect_change({"AAPL"}, {});
    follow_market_feeds(app, true);
    follow_market_feeds(app, true);
    EXPECT_EQ(app.market_feeds.symbol, "AAPL");
}

TEST_F(MarketFeedsTest, ANewSymbolReplacesTheOldInOneCallAndLeavingTheScreenRemovesIt) {
    // InSequence enforces the order. AAPL is added, then MSFT is added and AAPL removed in one
    // call, then leaving the screen removes MSFT with an empty add list.
    InSequence order;
    expect_change({"AAPL"}, {});
    expect_change({"MSFT"}, {"AAPL"});
    expect_change({}, {"MSFT"});
    follow_market_feeds(app, true);
    app.active_symbol = "MSFT";
    follow_market_feeds(app, true);
    follow_market_feeds(app, false);
    EXPECT_EQ(app.market_feeds.symbol, std::nullopt);
}

TEST_F(MarketFeedsTest, ANewSessionAsksAgainAndNothingIsAskedWhileTheLinkIsDown) {
    InSequence order;
    expect_change({"AAPL"}, {});
    follow_market_feeds(app, true);

    // The link went stale: the symbol changes, nothing is sent yet.
    app.link.status = model::event::LinkStatus::Stale;
    app.active_symbol = "MSFT";
    // While the link is stale no call is made. After Restored, the pending change is sent against
    // what was last subscribed: add MSFT, remove AAPL.
    follow_market_feeds(app, true);
    // Back: the change goes out.
    expect_change({"MSFT"}, {"AAPL"});
    app.link.status = model::event::LinkStatus::Restored;
    follow_market_feeds(app, true);

    // A reconnect brings a new handle: nothing is subscribed on it yet.
    auto second = std::make_shared<NiceMock<MarketBroker>>();
    EXPECT_CALL(*second, subscribe_depth(FeedSymbols{"MSFT"}, FeedSymbols{}))
        .WillOnce(Return(model::Result<void>{}));
    EXPECT_CALL(*second, subscribe_timeandsale(FeedSymbols{"MSFT"}, FeedSymbols{}))
        .WillOnce(Return(model::Result<void>{}));
    app.handle = second;
    follow_market_feeds(app, true);
}

// A symbol that comes back shows no book or prints of an earlier visit or
// session as if they were today's, and symbols left behind keep nothing.
TEST_F(MarketFeedsTest, ASymbolWhoseFeedsEndLosesItsBookAndPrints) {
    // fill stores one bid level and one print for a symbol in the app state.
    const auto fill = [this](const std::string& symbol) {
        app.state.apply(model::event::Depth{
            .symbol = symbol, .bids = {model::DepthLevel{.price = 10.0, .size = 100, .exchanges = {}}}, .asks = {}});
        app.state.apply(model::event::TimeAndSale{.symbol = symbol, .exchange = "Q", .time = 1, .price = 10.0, .size = 5});
    };
    follow_market_feeds(app, true);
    fill("AAPL");
    app.active_symbol = "MSFT";
    follow_market_feeds(app, true);
    fill("MSFT");
    // Moving from AAPL to MSFT drops AAPL's book and prints, so a later return to AAPL cannot show
    // stale data.
    EXPECT_FALSE(app.state.books.contains("AAPL"));
    EXPECT_FALSE(app.state.prints.contains("AAPL"));
    EXPECT_TRUE(app.state.books.contains("MSFT"));

    // A new session: MSFT is asked again and its old book is gone.
    app.handle = std::make_shared<NiceMock<MarketBroker>>();
    // On a new handle the book and prints of the unchanged symbol are dropped too, while the
    // recorded symbol stays MSFT.
    follow_market_feeds(app, true);
    EXPECT_FALSE(app.state.books.contains("MSFT"));
    EXPECT_FALSE(app.state.prints.contains("MSFT"));
    EXPECT_EQ(app.market_feeds.symbol, "MSFT");

    // Leaving the screen drops it too.
    fill("MSFT");
    follow_market_feeds(app, false);
    // Leaving the screen empties both stores.
    EXPECT_TRUE(app.state.books.empty());
    EXPECT_TRUE(app.state.prints.empty());
}

TEST_F(MarketFeedsTest, DisconnectingForgetsTheSubscriptions) {
    expect_change({"AAPL"}, {});
    follow_market_feeds(app, true);
    // After the handle is dropped, follow_market_feeds forgets the subscription. No removal call
    // is made on the old broker, since any call other than the one expected would fail the test.
    app.handle.reset();
    follow_market_feeds(app, true);
    EXPECT_EQ(app.market_feeds.symbol, std::nullopt);
}

TEST_F(MarketFeedsTest, ARefusedSubscriptionSaysNoDepthForThisBroker) {
    // Only the first call of each kind is refused. The later calls succeed, which lets the test
    // show that the refusals are cleared.
    EXPECT_CALL(*broker, subscribe_depth)
        .WillOnce(Return(std::unexpected(model::Error::http("depth not available"))))
        .WillRepeatedly(Return(model::Result<void>{}));
    EXPECT_CALL(*broker, subscribe_timeandsale)
        .WillOnce(Return(std::unexpected(model::Error::config("at most 3 tick-by-tick subscriptions at once"))))
        .WillRepeatedly(Return(model::Result<void>{}));
    follow_market_feeds(app, true);
    // A refusal marks depth and time & sales unavailable for AAPL only. The newest message log
    // entry is the time & sales failure.
    EXPECT_TRUE(depth_unavailable(app, "AAPL"));
    EXPECT_TRUE(trades_unavailable(app, "AAPL"));
    EXPECT_FALSE(depth_unavailable(app, "MSFT"));
    EXPECT_THAT(app.messages.entries().back().text, HasSubstr("Time & sales subscription of AAPL failed"));

    // Asked again later (the symbol came back): what failed may work now.
    app.active_symbol = "MSFT";
    // Going to MSFT and back asks for AAPL again, and the successful calls clear both unavailable
    // marks.
    follow_market_feeds(app, true);
    app.active_symbol = "AAPL";
    follow_market_feeds(app, true);
    EXPECT_FALSE(depth_unavailable(app, "AAPL"));
    EXPECT_FALSE(trades_unavailable(app, "AAPL"));
}

TEST_F(MarketFeedsTest, ABookEndedBeforeItHadLevelsIsNoDepth) {
    // A Depth event with no levels marks the depth unavailable with no refused subscription. A
    // later event that has a level clears the mark.
    app.state.apply(model::event::Depth{.symbol = "AAPL", .bids = {}, .asks = {}});
    EXPECT_TRUE(depth_unavailable(app, "AAPL"));
    app.state.apply(model::event::Depth{
        .symbol = "AAPL", .bids = {model::DepthLevel{.price = 1.0, .size = 1, .exchanges = {}}}, .asks = {}});
    EXPECT_FALSE(depth_unavailable(app, "AAPL"));
}

TEST(MarketPanelsOnScreen, TheSidePanelFromA140ColumnScreenOrAPopup) {
    App app;
    // The side panel needs at least 140 columns. The TimeSales and DepthLadder popups count as on
    // screen at any width, while the message log does not.
    EXPECT_FALSE(market_panels_on_screen(app, 139));
    EXPECT_TRUE(market_panels_on_screen(app, 140));
    app.mode = Mode::TimeSales;
    EXPECT_TRUE(market_panels_on_screen(app, 80));
    app.mode = Mode::DepthLadder;
    EXPECT_TRUE(market_panels_on_screen(app, 80));
    app.mode = Mode::MessageLog;
    EXPECT_FALSE(market_panels_on_screen(app, 80));
}

TEST(SidePanelSplit, ThirtyPercentBetweenItsBounds) {
    struct Case {
        std::uint16_t screen, panel;
    };
    // The panel is 30% of the width, truncated and clamped to 46..64. For example, 140 gives 42
    // and is raised to 46, 213 gives 63.9 and becomes 63, and 300 gives 90 and is capped at 64.
    for (const Case& c : {Case{140, 46}, Case{160, 48}, Case{200, 60}, Case{213, 63}, Case{300, 64}}) {
        const ui::Rect band{.x = 0, .y = 6, .width = c.screen, .height = 20};
        const SidePanelSplit split = split_side_panel(band, c.screen);
        EXPECT_EQ(split.panel.width, c.panel) << c.screen;
        // The tables take the remaining width. The panel sits at the right edge and shares the
        // band's y and height.
        EXPECT_EQ(split.tables.width + split.panel.width, c.screen);
        EXPECT_EQ(split.panel.x, c.screen - c.panel);
        EXPECT_EQ(split.panel.y, 6);
        EXPECT_EQ(split.panel.height, 20);
    }
}

// Only "p" and "w" remain. The fill, the MSFT order and the order without a limit price are all
// left out.
TEST(OwnWorkingOrders, NonFinalOrdersOfTheSymbolWithALimitPrice) {
    App app;
    model::Order partly = render_test::working("p", "AAPL", "SELL", 10, 190.0, "");
    partly.status = "PARTIALLY_FILLED";
    partly.remainingQuantity = 4;
    model::Order market = render_test::working("mkt", "AAPL", "BUY", 1, 0, "");
    market.limitPrice.reset();
    render_test::add_orders(app, {
                                     render_test::working("w", "AAPL", "BUY", 5, 189.45, ""),
                                     render_test::fill("f", "AAPL", "BUY", "OPENING", 5, 189.45, ""),
                                     render_test::working("o", "MSFT", "BUY", 5, 300.0, ""),
                                     partly,
                                     market,
                                 });
    const std::vector<OwnOrder> own = own_working_orders(app, "AAPL");
    ASSERT_EQ(own.size(), 2U);
    EXPECT_EQ(own[0].price, 190.0);  // session orders in key order: "p" before "w"
    EXPECT_FALSE(own[0].buy);
    // A partly filled order reports its remaining quantity of 4, not the original 10.
    EXPECT_EQ(own[0].quantity, 4.0);
    EXPECT_EQ(own[1].price, 189.45);
    EXPECT_TRUE(own[1].buy);
    EXPECT_EQ(own[1].quantity, 5.0);
}

}  // namespace
}  // namespace kelvaro::app
