// The link to TWS as the IBKR streams report it, against the simulator: a
// dropped connection, a silent gateway, TWS losing and regaining IB, data
// farms, refused orders and orders of other accounts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "ibkr/connect.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/link_watch.hpp"
#include "ibkr/order_stream.hpp"
#include "started_streams.hpp"

namespace kelvaro::ibkr {
namespace {

using namespace std::chrono_literals;
using ibkr_test::EventLog;
using ibkr_test::is;
using ibkr_test::TwsSim;
using model::event::LinkState;
using model::event::LinkStatus;
using ::testing::HasSubstr;

// Each notice code yields exactly one event. 1100 means the link is stale, 1101 and 1102 mean it
// is restored, and the data-farm codes switch the quote feed between stale and live. 2107 is only
// info, while 1300 and 504 become warnings.
TEST(LinkNotices, EachCodeMeansOneThing) {
    struct Case {
        int code;
        std::string expected;
    };
    // Reduces an event to a short label so that each case compares one string; any other event
    // kind becomes "other".
    const auto describe = [](const model::BrokerEvent& event) -> std::string {
        if (const auto* link = std::get_if<LinkState>(&event))
            return std::string("link ") + std::string(model::link_status_name(link->status));
        if (const auto* feed = std::get_if<model::event::QuoteFeed>(&event))
            return feed->live ? "quotes live" : "quotes stale";
        if (const auto* notice = std::get_if<model::event::Notice>(&event))
            return notice->severity == model::event::NoticeSeverity::Info ? "info" : "warning";
        return "other";
    };
    const std::vector<Case> cases = {
        {1100, "link stale"},  {1101, "link restored"}, {1102, "link restored"}, {2103, "quotes stale"},
        {2105, "quotes stale"}, {2157, "quotes stale"},  {2104, "quotes live"},   {2106, "quotes live"},
        {2158, "quotes live"},  {2107, "info"},          {1300, "warning"},       {504, "warning"},
    };
    for (const Case& c : cases) {
        const auto events = events_of_link_notice(tws::ErrorNotice{.id = -1, .code = c.code, .message = "text"});
        ASSERT_EQ(events.size(), 1u) << c.code;
        EXPECT_EQ(describe(events.front()), c.expected) << c.code;
    }
}

TEST(OrderErrors, RefusalsRejectWarningsOnlyWarn) {
    // Refusal codes reject the order, the listed warning codes only warn, and 202 counts as a
    // cancellation.
    for (const int code : {201, 110, 103, 200, 10006}) EXPECT_EQ(classify_order_error(code), OrderErrorKind::Rejected) << code;
    for (const int code : {399, 2109, 10147, 10148}) EXPECT_EQ(classify_order_error(code), OrderErrorKind::Warning) << code;
    EXPECT_EQ(classify_order_error(202), OrderErrorKind::Cancelled);
}

class IbkrLink : public ibkr_test::StartedStreams {
protected:
    // Matches a LinkState event with the given status.
    static auto link(LinkStatus status) {
        return is<LinkState>([status](const LinkState& e) { return e.status == status; });
    }
};

TEST_F(IbkrLink, ADroppedConnectionIsLostAndEveryStreamEnds) {
    start();
    // Waiting for the first Positions event makes sure the streams are running before the drop.
    ASSERT_TRUE(events->wait_for(is<model::event::Positions>()));
    sim->control({{"cmd", "drop"}});
    const auto lost = events->wait_for(link(LinkStatus::Lost), 2s);
    ASSERT_TRUE(lost) << "no Lost within 2 s of the socket ending";
    EXPECT_FALSE(std::get<LinkState>(*lost).reason.empty());
    // After Lost, every stream thread must end within 5 s.
    EXPECT_TRUE(events->wait_until_disconnected(5s)) << "a stream thread outlived the connection";
}

TEST_F(IbkrLink, ASilentGatewayIsStaleAndLiveAgainWhenItAnswers) {
    start();
    // While silenced, the simulator writes nothing back, so a Stale event must come from the
    // missing answers alone.
    sim->control({{"cmd", "silence"}, {"on", true}});
    ASSERT_TRUE(events->wait_for(link(LinkStatus::Stale), 5s)) << "no Stale while the gateway is silent";
    sim->control({{"cmd", "silence"}, {"on", false}});
    ASSERT_TRUE(events->wait_for(link(LinkStatus::Live), 5s)) << "no Live once it answers again";
    // Frames with id 49 show the time requests were sent during the wait.
    EXPECT_GT(frames_with_id("49"), 0u) << "reqCurrentTime was never sent";
}

// A silent gateway writes nothing, so an order's fill in that time never
// arrives as an update. Once it answers again the orders are read again:
// the order that ended meanwhile is settled from the executions and shows
// its end (the journal records it), without waiting for a reconnect.
TEST_F(IbkrLink, AnOrderThatFilledWhileTheGatewayWasSilentShowsItsEndOnceItAnswers) {
    // The flag keeps a placed order working until the test fills it by hand.
    start({"--manual-fills"});
    auto placed = handle().place_order(model::KeyContext{"DU1234567"}, "AAPL", "BUY", 10, "LIMIT", 100.0, std::nullopt, "DAY", std::nullopt,
                                       std::nullopt);
    ASSERT_TRUE(placed) << placed.error().render();
    std::string id;
    // Records the id of the first working AAPL order the stream reports.
    ASSERT_TRUE(events->wait_for(is<model::event::Orders>([&](const model::event::Orders& e) {
        for (const model::Order& order : e.orders)
            if (order.status == "WORKING" && order.instrument == "AAPL") id = order.orderId.value_or("");
        return !id.empty();
    }))) << "the order was never reported working";

    sim->control({{"cmd", "silence"}, {"on", true}});
    ASSERT_TRUE(events->wait_for(link(LinkStatus::Stale), 5s));
    // The fill happens while the gateway is silent, so no order update can carry it.
    sim->control({{"cmd", "fill"}, {"orderId", std::stoi(id)}, {"price", 99.5}});
    sim->control({{"cmd", "silence"}, {"on", false}});
    ASSERT_TRUE(events->wait_for(link(LinkStatus::Live), 5s));
    // Within 3 s of Live, order `id` must show FILLED with all 10 filled.
    const auto settled = events->wait_for(is<model::event::Orders>([&](const model::event::Orders& e) {
        for (const model::Order& order : e.orders)
            if (order.orderId == id && order.status == "FILLED") return order.filledQuantity == 10.0;
        return false;
    }), 3s);
    EXPECT_TRUE(settled) << "order " << id << " never showed as filled after the silence";
}

TEST_F(IbkrLink, TwsLosingIbIsStaleAndDataLostRequestsTheSubscriptionsAgain) {
    start();
    // Waiting for Metrics first means the P&L subscription already exists; the count of 92 frames
    // is taken before the 1100 notice.
    ASSERT_TRUE(events->wait_for(is<model::event::Metrics>()));
    const auto pnl_requests = [&] { return frames_with_id("92"); };
    const std::size_t before = pnl_requests();
    sim->control({{"cmd", "notice"}, {"code", 1100}, {"text", "Connectivity between IB and TWS has been lost."}});
    ASSERT_TRUE(events->wait_for(link(LinkStatus::Stale)));
    sim->control({{"cmd", "notice"}, {"code", 1101}, {"text", "Connectivity restored - data lost."}});
    ASSERT_TRUE(events->wait_for(link(LinkStatus::Restored)));
    // Polls for up to 100 × 20 ms = 2 s for a new P&L request after 1101.
    for (int i = 0; i < 100 && pnl_requests() == before; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_GT(pnl_requests(), before) << "the P&L subscription was not requested again after 1101";

    // 2103 must switch the quote feed to stale and 2104 back to live.
    sim->control({{"cmd", "notice"}, {"code", 2103}, {"text", "Market data farm connection is broken:usfarm"}});
    ASSERT_TRUE(events->wait_for(is<model::event::QuoteFeed>([](const auto& e) { return !e.live; })));
    sim->control({{"cmd", "notice"}, {"code", 2104}, {"text", "Market data farm connection is OK:usfarm"}});
    ASSERT_TRUE(events->wait_for(is<model::event::QuoteFeed>([](const auto& e) { return e.live; })));
}

// A gateway notice of about 1 MiB reaches the status line and the message
// log as its first 500 bytes.
TEST_F(IbkrLink, AHugeGatewayNoticeIsShownAsItsFirst500Bytes) {
    start();
    // 1,000,000 bytes of 'n'. The shown text is the first 500 bytes followed by " (2107)", and the
    // wait matches on that suffix.
    const std::string huge(1'000'000, 'n');
    sim->control({{"cmd", "notice"}, {"code", 2107}, {"text", huge}});
    const auto notice = events->wait_for(
        is<model::event::Notice>([](const model::event::Notice& e) { return e.text.ends_with("(2107)"); }));
    ASSERT_TRUE(notice) << "no notice within the wait";
    EXPECT_EQ(std::get<model::event::Notice>(*notice).text, std::string(500, 'n') + " (2107)");
}

TEST_F(IbkrLink, ARefusedOrderIsRejectedWithItsReasonWithOrWithoutInactive) {
    // Runs twice, with and without an Inactive status following the 201 refusal. Each pass starts
    // fresh and stops at its end, so the fault setting of one pass does not carry over.
    for (const bool inactive : {false, true}) {
        start();
        sim->control({{"cmd", "faults"}, {"set", {{"rejectOrders", 201}, {"rejectThenInactive", inactive}}}});
        auto placed = handle().place_order(model::KeyContext{"DU1234567"}, "AAPL", "BUY", 5, "LIMIT", 100.0, std::nullopt, "DAY", std::nullopt,
                                           std::nullopt);
        ASSERT_TRUE(placed) << placed.error().render();
        const auto rejected = events->wait_for(is<model::event::Orders>([](const model::event::Orders& e) {
            return !e.orders.empty() && e.orders[0].status == "REJECTED";
        }));
        ASSERT_TRUE(rejected) << "inactive=" << inactive;
        const model::Order& order = std::get<model::event::Orders>(*rejected).orders[0];
        EXPECT_EQ(order.instrument, "AAPL");
        EXPECT_EQ(order.side, "BUY");
        EXPECT_EQ(order.account, "DU1234567");
        // The refusal code and message end up in the order's rejectReason, and a separate
        // OrderRejected event names the symbol.
        EXPECT_THAT(order.rejectReason.value_or(""), HasSubstr("201: Order rejected"));
        const auto notice = events->wait_for(is<model::event::OrderRejected>());
        ASSERT_TRUE(notice);
        EXPECT_EQ(std::get<model::event::OrderRejected>(*notice).symbol, "AAPL");
        stop();
    }
}

// Both the starting snapshot and a later get_orders call list only order 11, the one belonging to
// the current account.
TEST_F(IbkrLink, OrdersOfAnotherAccountAreNotShownUnderTheCurrentOne) {
    start();
    // TWS lists order 11 (DU1234567) and order 12 (U7654321).
    ASSERT_EQ(session->state.orders.size(), 1u);
    EXPECT_EQ(session->state.orders[0].orderId, "11");
    auto listed = handle().get_orders();
    ASSERT_TRUE(listed) << listed.error().render();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].account, "DU1234567");
}

}  // namespace
}  // namespace kelvaro::ibkr
