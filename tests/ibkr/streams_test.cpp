// The stream threads against the TWS simulator: order updates, position
// polls, P&L metrics, the account switch, and disconnecting.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "ibkr/connect.hpp"
#include "ibkr/handle.hpp"
#include "started_streams.hpp"

namespace kelvaro::ibkr {
namespace {

using namespace std::chrono_literals;
using ibkr_test::EventLog;
using ibkr_test::is;
using ibkr_test::TwsSim;
using ::testing::HasSubstr;

// Every test starts the simulator with P&L ticks every 100 ms.
class IbkrStreams : public ibkr_test::StartedStreams {
protected:
    // Hides the base start and its default arguments, passing the same P&L interval explicitly.
    void start() { StartedStreams::start({"--pnl-ms", "100"}); }
};

TEST_F(IbkrStreams, OrderChangesArriveOneOrderAtATime) {
    start();
    auto placed = handle().place_order(model::KeyContext{"DU1234567"}, "AAPL", "BUY", 5, "MARKET", std::nullopt, std::nullopt, "DAY", std::nullopt,
                                       std::nullopt);
    ASSERT_TRUE(placed) << placed.error().render();
    // The reply reads "Order <id> submitted…"; the substring starts after the six characters of
    // "Order " and runs up to " submitted". For "Order 11 submitted", find returns 8, so the
    // length is 2 and id is "11".
    const std::string id = placed->substr(std::string("Order ").size(), placed->find(" submitted") - 6);

    std::vector<std::string> statuses;
    // The predicate logs the status of each single-order update for this id, in arrival order, and
    // stops the wait only at FILLED; events with several orders or other ids are skipped.
    auto filled = events->wait_for(is<model::event::Orders>([&](const model::event::Orders& e) {
        if (e.orders.size() != 1 || e.orders[0].orderId != id) return false;
        statuses.push_back(e.orders[0].status.value_or(""));
        return e.orders[0].status == "FILLED";
    }));
    ASSERT_TRUE(filled) << "no FILLED update for order " << id;
    const auto& update = std::get<model::event::Orders>(*filled);
    EXPECT_EQ(update.account_id, "DU1234567");
    EXPECT_EQ(update.orders[0].instrument, "AAPL");
    EXPECT_EQ(update.orders[0].type, "MARKET");
    EXPECT_EQ(update.orders[0].filledQuantity, 5);
    EXPECT_TRUE(update.orders[0].averagePrice);
    // The first update seen must already be PENDING, and WORKING must appear somewhere before the
    // fill.
    EXPECT_EQ(statuses.front(), "PENDING");
    EXPECT_THAT(statuses, ::testing::Contains("WORKING"));
}

TEST_F(IbkrStreams, PositionsArePolledForTheCurrentAccount) {
    start();
    auto first = events->wait_for(is<model::event::Positions>());
    ASSERT_TRUE(first);
    const auto& polled = std::get<model::event::Positions>(*first);
    EXPECT_EQ(polled.account_id, "DU1234567");
    // The simulator's first account holds two positions, AAPL listed first.
    ASSERT_EQ(polled.positions.size(), 2U);
    EXPECT_EQ(polled.positions[0].symbol, "AAPL");
    // Polls repeat.
    EXPECT_TRUE(events->wait_for(is<model::event::Positions>()));
}

TEST_F(IbkrStreams, PnlUpdatesBecomeMetricsWithTheSummary) {
    start();
    auto metrics_event = events->wait_for(is<model::event::Metrics>());
    ASSERT_TRUE(metrics_event);
    // The Metrics event unpacks in member order: the metrics, then the account id.
    const auto& [metrics, account_id] = std::get<model::event::Metrics>(*metrics_event);
    EXPECT_EQ(account_id, "DU1234567");
    EXPECT_TRUE(metrics.dayNetPl);
    EXPECT_TRUE(metrics.dayClosedPl);
    EXPECT_TRUE(metrics.openPl);
    EXPECT_TRUE(metrics.netLiquidation);
    EXPECT_TRUE(metrics.stockBuyingPower);
    EXPECT_FALSE(metrics.settledFunds);
    EXPECT_FALSE(metrics.dayOpenPl);
    // daily = unrealized + realized in the simulator.
    EXPECT_DOUBLE_EQ(*metrics.dayNetPl, *metrics.openPl + *metrics.dayClosedPl);
}

TEST_F(IbkrStreams, AnAccountSwitchIsAnnouncedBeforeTheNewAccountsPositions) {
    start();
    model::AppState& state = session->state;
    ASSERT_TRUE(handle().switch_account("U7654321"));
    // A second new-account poll is awaited below so that any repeated AccountSwitched would
    // already be in the log when it is scanned.
    auto switched_positions = events->wait_for(is<model::event::Positions>(
        [](const model::event::Positions& e) { return e.account_id == "U7654321"; }));
    ASSERT_TRUE(switched_positions);
    // One more poll for the same account must not announce the switch again.
    ASSERT_TRUE(events->wait_for(is<model::event::Positions>(
        [](const model::event::Positions& e) { return e.account_id == "U7654321"; })));

    std::vector<std::string> switches;
    std::size_t switch_index = 0;
    std::size_t first_new_positions = 0;
    // Each logged event is visited once. first_new_positions uses 0 as "not found yet", which is
    // enough because a switch announced first must come at a lower index.
    for (std::size_t i = 0; i < events->seen().size(); ++i) {
        const auto& event = events->seen()[i];
        if (const auto* s = std::get_if<model::event::AccountSwitched>(&event)) {
            switches.push_back(s->account_id);
            switch_index = i;
        }
        const auto* p = std::get_if<model::event::Positions>(&event);
        if (p != nullptr && p->account_id == "U7654321" && first_new_positions == 0) first_new_positions = i;
        // Applying the events in arrival order replays what the application state would go
        // through.
        state.apply(event);
    }
    EXPECT_EQ(switches, std::vector<std::string>{"U7654321"});
    EXPECT_LT(switch_index, first_new_positions);

    // The state follows: the new account is current and its positions show.
    ASSERT_TRUE(state.current_account);
    EXPECT_EQ(state.current_account->id, "U7654321");
    ASSERT_EQ(state.positions.size(), 1U);
    EXPECT_EQ(state.positions[0].symbol, "SPY");

    // The P&L subscription follows the switch: the metrics are the new account's.
    auto later_metrics = events->wait_for(is<model::event::Metrics>(
        [](const model::event::Metrics& e) { return e.account_id == "U7654321"; }));
    ASSERT_TRUE(later_metrics) << "no metrics of the new account";
    // At least one frame with id 93 must have reached the simulator; the failure message names it
    // as the cancel of the first account's P&L subscription.
    EXPECT_GT(frames_with_id("93"), 0u) << "the first account's P&L subscription was not cancelled";
}

TEST_F(IbkrStreams, ALostConnectionLeavesTheLastPositionsAlone) {
    start();
    ASSERT_TRUE(events->wait_for(is<model::event::Positions>()));
    // Capture starts before the drop so that the failed fetch and the exit of the polling thread
    // land in the trace.
    testing::internal::CaptureStderr();
    sim->control({{"cmd", "drop"}});
    // Polls come every 60 ms; none may report the account as flat.
    const auto flat = events->wait_for(
        is<model::event::Positions>([](const model::event::Positions& e) { return e.positions.empty(); }), 1s);
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(flat) << "an empty position list was sent after the connection was lost";
    EXPECT_THAT(trace, HasSubstr("[ibkr] failed to fetch positions: "));
    EXPECT_THAT(trace, HasSubstr("[ibkr] position polling thread exited\n"));
}

TEST_F(IbkrStreams, DisconnectEndsEveryThreadAndEveryOperation) {
    start();
    ASSERT_TRUE(events->wait_for(is<model::event::Positions>()));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(handle().disconnect());
    // The channel reports Disconnected only after every stream thread has released its sender.
    const bool all_ended = events->wait_until_disconnected(5s);
    // A second disconnect must also succeed; the trace then has to show "client already gone".
    ASSERT_TRUE(handle().disconnect());
    const std::string trace = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(all_ended) << "a stream thread still holds its sender";
    // Joining here leaves the thread unjoinable, so the fixture's stop skips the join.
    polling.join();

    // The socket closes at once, so stream threads may end (and say so)
    // before the client is dropped: the two lines come in order, not together.
    const auto flag = trace.find("[ibkr] disconnect: setting shutdown flag\n");
    const auto dropped = trace.find("[ibkr] disconnect: client dropped, subscriptions will unblock\n");
    ASSERT_NE(flag, std::string::npos) << trace;
    ASSERT_NE(dropped, std::string::npos) << trace;
    EXPECT_LT(flag, dropped) << trace;
    for (const char* line : {"[ibkr] order stream thread exited\n", "[ibkr] P&L stream thread exited\n",
                             "[ibkr] position polling thread exited\n", "[ibkr] disconnect: client already gone\n"})
        EXPECT_THAT(trace, HasSubstr(line));

    // Every operation on the handle after the disconnect must fail with this same rendered error.
    const std::string disconnected = "config error: IBKR client disconnected";
    EXPECT_EQ(handle().place_order(model::KeyContext{"DU1234567"}, "AAPL", "BUY", 1, "LIMIT", 1.0, std::nullopt, "DAY", std::nullopt, std::nullopt)
                  .error()
                  .render(),
              disconnected);
    EXPECT_EQ(handle().cancel_order("", "11").error().render(), disconnected);
    EXPECT_EQ(handle().search_symbol("AA").error().render(), disconnected);
    EXPECT_EQ(handle().get_instrument_info("AAPL").error().render(), disconnected);
    EXPECT_EQ(handle().get_positions().error().render(), disconnected);
    EXPECT_EQ(handle().get_orders().error().render(), disconnected);

    // The TWS connection itself is closed.
    for (int i = 0; i < 100 && !sim->control({{"cmd", "connections"}})["connections"].empty(); ++i)
        std::this_thread::sleep_for(20ms);
    // The loop above polls at most 100 times, 20 ms apart (about 2 s), for the simulator's
    // connection list to empty before this final check.
    EXPECT_TRUE(sim->control({{"cmd", "connections"}})["connections"].empty());
}

}  // namespace
}  // namespace kelvaro::ibkr
