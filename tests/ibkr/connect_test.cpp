// Connecting to the TWS simulator: the client id of each attempt, failures
// with their hints, choosing the account, the live-account guard and the
// snapshot the session starts with.

#include "ibkr/connect.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "ibkr/handle.hpp"
#include "ibkr/loaders.hpp"
#include "sim_session.hpp"

namespace kelvaro::ibkr {
namespace {

using ibkr_test::closed_port;
using ibkr_test::config_for;
using ibkr_test::fast_timings;
using ibkr_test::TwsSim;
using ::testing::HasSubstr;

// The client ids of the simulator's open connections.
std::vector<int> client_ids(const TwsSim& sim) {
    // Asks the simulator's control channel for its open connections and collects each clientId, in
    // the order the simulator lists them.
    std::vector<int> ids;
    const nlohmann::json answer = sim.control({{"cmd", "connections"}});
    for (const auto& connection : answer["connections"]) ids.push_back(connection["clientId"].get<int>());
    return ids;
}

// The client id is the configured or default id plus the process-wide CLIENT_ID_OFFSET. With an
// offset of 0, the first two connects use 2001; the refused third connect raises the offset to 1,
// and the next attempt uses 2002.
TEST(IbkrConnect, AReconnectKeepsTheClientIdUnlessTwsRefusedIt) {
    TwsSim sim;
    const config::Config config = config_for(sim);
    // Read first, because earlier tests in the same process may already have moved the offset;
    // every expected id is relative to it.
    const std::uint32_t offset = CLIENT_ID_OFFSET.load();

    // The trace is kept here to check the "connecting" and "connected" lines.
    testing::internal::CaptureStderr();
    auto first = connect(config, fast_timings());
    const std::string trace = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first) << first.error().render();
    // 2001 is the id connect_target gives a default broker config at offset 0.
    const auto expected = static_cast<int>(2001 + offset);
    EXPECT_EQ(client_ids(sim), std::vector<int>{expected});
    EXPECT_THAT(trace, HasSubstr("[ibkr] connecting to " + sim.address() + " with client_id=" +
                                 std::to_string(expected) + "\n"));
    // 193 is the simulator's server version, the top of the 176..193 range named in the version
    // failure.
    EXPECT_THAT(trace, HasSubstr("[ibkr] connected successfully (server_version=193)\n"));

    // The first connection is closed before the second connect, so the second connect must reuse
    // the same id and leave the offset alone.
    ASSERT_TRUE(first->handle->disconnect());
    auto second = connect(config, fast_timings());
    ASSERT_TRUE(second) << second.error().render();
    // Contains rather than an exact list, so the check does not depend on the simulator having
    // already dropped the first connection.
    EXPECT_THAT(client_ids(sim), ::testing::Contains(expected));
    EXPECT_EQ(CLIENT_ID_OFFSET.load(), offset);

    // A third connection while the second holds the id: TWS refuses it with
    // 326, and only then does the next attempt take the next id.
    auto refused = connect(config, fast_timings());
    // Only this refusal, carrying TWS error 326, advances the offset, and only by one.
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().render(), HasSubstr("last TWS error 326"));
    EXPECT_EQ(CLIENT_ID_OFFSET.load(), offset + 1);
    auto third = connect(config, fast_timings());
    ASSERT_TRUE(third) << third.error().render();
    EXPECT_THAT(client_ids(sim), ::testing::Contains(expected + 1));
    // Both are closed so later tests do not find these ids still held.
    ASSERT_TRUE(second->handle->disconnect());
    ASSERT_TRUE(third->handle->disconnect());
}

// Even while a held client object outlives the handle's disconnect, the disconnect must close the
// socket, so the next connect gets the same id again.
TEST(IbkrConnect, ADisconnectWhileACallHoldsTheClientFreesItsIdAtOnce) {
    TwsSim sim;
    const config::Config config = config_for(sim);
    const std::uint32_t offset = CLIENT_ID_OFFSET.load();
    testing::internal::CaptureStderr();
    auto first = connect(config, fast_timings());
    ASSERT_TRUE(first) << first.error().render();
    // client() belongs to IbkrHandle, but the session keeps the handle through a base type.
    const auto* handle = dynamic_cast<const IbkrHandle*>(first->handle.get());
    ASSERT_NE(handle, nullptr);
    // A broker call in flight holds the client while the trader disconnects.
    auto held = handle->client();
    ASSERT_TRUE(held);
    ASSERT_TRUE(first->handle->disconnect());
    // status() false shows the held client sees the connection as closed, not just abandoned.
    EXPECT_FALSE((*held)->status()) << "the held client still reports the connection as open";

    // `held` is still alive here. The id must stay 2001+offset, and the exact list proves the
    // first connection is gone from the simulator.
    auto second = connect(config, fast_timings());
    (void)testing::internal::GetCapturedStderr();
    ASSERT_TRUE(second) << second.error().render();
    EXPECT_EQ(CLIENT_ID_OFFSET.load(), offset) << "the client id moved on";
    EXPECT_EQ(client_ids(sim), std::vector<int>{static_cast<int>(2001 + offset)});
    ASSERT_TRUE(second->handle->disconnect());
}

// The rendering is "config error: Failed to connect to TWS/Gateway at <address> (client_id=<id>):
// <reason><hint>". With an offset of 2, client_id shows 9. The id is the one used for the attempt,
// read before a 326 moves the offset.
TEST(IbkrConnect, FailuresNameTheAddressTheClientIdAndAHint) {
    struct Case {
        std::vector<std::string> faults;
        std::string reason_and_hint;
    };
    const std::vector<Case> cases = {
        {{"--duplicate-client-id"},
         "connection reset: TWS/Gateway closed the connection  (last TWS error 326: Unable to connect as the client "
         "id is already in use. Retry with a unique client id.) \u2014 TWS/Gateway may have rejected the connection "
         "(duplicate client_id, or handshake failed). Check that TWS is running and API connections are enabled."},
        {{"--unsupported-version"}, "unsupported TWS/Gateway server version 175 (need 176..193)"},
    };
    for (const Case& c : cases) {
        // Each fault case gets its own simulator, started with that fault's flag.
        TwsSim sim(c.faults);
        config::Config config = config_for(sim);
        config.broker.client_id = 7;
        const std::uint32_t offset = CLIENT_ID_OFFSET.load();
        auto session = connect(config, fast_timings());
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error().render(),
                  "config error: Failed to connect to TWS/Gateway at " + sim.address() +
                      " (client_id=" + std::to_string(7 + offset) + "): " + c.reason_and_hint);
    }
}

// No simulator runs here. closed_port gives a port with no listener, so the socket is refused and
// the "is TWS/Gateway running" hint is appended.
TEST(IbkrConnect, NobodyListeningIsRefusedWithItsHint) {
    config::Config config;
    // Set by hand because the config is default-constructed rather than built from a simulator;
    // the id is therefore the default 2001 plus the offset.
    config.broker.broker_type = config::BrokerType::Ibkr;
    const std::string address = "127.0.0.1:" + std::to_string(closed_port());
    config.broker.gateway_address = address;
    const std::uint32_t offset = CLIENT_ID_OFFSET.load();
    auto session = connect(config, fast_timings());
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().render(),
              "config error: Failed to connect to TWS/Gateway at " + address + " (client_id=" +
                  std::to_string(2001 + offset) +
                  "): Connection refused \u2014 is TWS/Gateway running and accepting API connections?");
}

// No account or an unmanaged one falls back to the first managed account, DU1234567. A managed
// one, U7654321, is used. The lowercase u7654321 also falls back, so the match is case-sensitive.
TEST(IbkrConnect, TheConfiguredAccountWhenTwsManagesItElseTheFirst) {
    TwsSim sim;
    struct Case {
        std::optional<std::string> configured;
        std::string current;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, "DU1234567"},
                                           {"DU9999999", "DU1234567"},
                                           {"U7654321", "U7654321"},
                                           {"u7654321", "DU1234567"}}) {
        config::Config config = config_for(sim);
        config.account.id = c.configured;
        // Without this, choosing U7654321 would be stopped by the live-account guard.
        config.account.allow_live = true;
        auto session = connect(config, fast_timings());
        ASSERT_TRUE(session) << session.error().render();
        ASSERT_TRUE(session->state.current_account);
        EXPECT_EQ(session->state.current_account->id, c.current) << c.configured.value_or("(none)");
        ASSERT_TRUE(session->handle->disconnect());
    }
}

TEST(IbkrConnect, ALiveAccountNeedsAllowLive) {
    TwsSim sim;
    config::Config config = config_for(sim);
    config.account.id = "U7654321";
    auto refused = connect(config, fast_timings());
    // With the default allow_live, the guard refuses a non-paper account after the account list
    // arrives, with the message shown below.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().render(),
              "live account guard: account U7654321 is not a paper account (paperMoney=Some(false)). Set "
              "allow_live = true to trade on live accounts.");
    // The refused connection is closed, and no snapshot was asked for.
    for (int i = 0; i < 100 && !client_ids(sim).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(client_ids(sim).empty());
    // Each recorded frame is a list of fields with the message id first; id 61 must never appear.
    for (const auto& frame : sim.frames()) EXPECT_NE(frame.front(), "61") << "reqPositions after the guard";
}

TEST(IbkrConnect, TheSnapshotFillsTheInitialState) {
    TwsSim sim;
    auto session = connect(config_for(sim), fast_timings());
    ASSERT_TRUE(session) << session.error().render();
    const model::AppState& state = session->state;

    // Both managed accounts, in the simulator's order; the current account defaults to the first
    // one.
    ASSERT_EQ(state.accounts.size(), 2U);
    EXPECT_EQ(state.accounts[0].id, "DU1234567");
    EXPECT_EQ(state.accounts[0].paper_money, true);
    EXPECT_EQ(state.accounts[1].id, "U7654321");
    EXPECT_EQ(state.accounts[1].paper_money, false);
    EXPECT_EQ(state.current_account_id(), "DU1234567");

    // The current account's positions only (SPY belongs to U7654321).
    ASSERT_EQ(state.positions.size(), 2U);
    EXPECT_EQ(state.positions[0].symbol, "AAPL");
    EXPECT_EQ(state.positions[0].quantity, 100);
    // costBasis keeps TWS's average cost as reported.
    EXPECT_EQ(state.positions[0].costBasis, 150.25);
    EXPECT_EQ(state.positions[0].uid, "DU1234567-265598");
    EXPECT_EQ(state.positions[1].symbol, "MSFT");
    EXPECT_EQ(state.positions[1].quantity, -20);
    // cost is positive even for the −20 short position, as position_from_ibkr gives an absolute
    // cost.
    EXPECT_DOUBLE_EQ(state.positions[1].cost.value_or(0), 8210);

    // The current account's open orders, with their status (order 12
    // belongs to U7654321 and stays off this account's list).
    ASSERT_EQ(state.orders.size(), 1U);
    EXPECT_EQ(state.orders[0].orderId, "11");
    EXPECT_EQ(state.orders[0].status, "WORKING");
    EXPECT_EQ(state.orders[0].limitPrice, 300.5);
    EXPECT_EQ(state.orders[0].tif, "GTC");

    ASSERT_TRUE(state.metrics);
    EXPECT_TRUE(state.metrics->netLiquidation);
    EXPECT_TRUE(state.metrics->stockBuyingPower);
    EXPECT_TRUE(state.metrics->availableFunds);
    // settledFunds stays absent, as metrics_from_summary never fills it from any tag.
    EXPECT_FALSE(state.metrics->settledFunds);
    // The metrics are also cached under the current account's id.
    EXPECT_EQ(state.metrics_cache.count("DU1234567"), 1U);
}

// Frames with id 71 are left out of the check. Eight requests must follow, ending with the P&L
// request for the current account.
TEST(IbkrConnect, RequestsInTheirOrderWithTheirFields) {
    TwsSim sim;
    auto session = connect(config_for(sim), fast_timings());
    ASSERT_TRUE(session) << session.error().render();
    // connect returns once the last request is sent; the simulator may still be reading it.
    std::vector<std::vector<std::string>> requests;
    // Polls for up to 2 s until the last collected request has id 92.
    for (int attempt = 0; attempt < 100 && (requests.empty() || requests.back().front() != "92"); ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // frames() returns the whole history each time, so the list is rebuilt on every pass.
        requests.clear();
        for (auto& frame : sim.frames())
            if (frame.front() != "71") requests.push_back(frame);
    }
    ASSERT_EQ(requests.size(), 8U);
    // Delayed data where there is no live subscription, before any quote request.
    EXPECT_EQ(requests[0], (std::vector<std::string>{"59", "1", "3"}));
    // Removing the data-type request lets the remaining requests be indexed from 0.
    requests.erase(requests.begin());
    EXPECT_EQ(requests[0], (std::vector<std::string>{"17", "1"}));
    EXPECT_EQ(requests[1], (std::vector<std::string>{"61", "1"}));
    EXPECT_EQ(requests[2], (std::vector<std::string>{"64", "1"}));
    EXPECT_EQ(requests[3], (std::vector<std::string>{"16", "1"}));
    // The request with id 62 carries exactly five fields: the group "All" in the fourth and the
    // summary tag list in the fifth.
    ASSERT_EQ(requests[4].size(), 5U);
    EXPECT_EQ(requests[4][0], "62");
    EXPECT_EQ(requests[4][3], "All");
    EXPECT_EQ(requests[4][4], ACCOUNT_SUMMARY_TAGS);
    EXPECT_EQ(requests[5][0], "63");
    const auto& pnl = requests[6];
    ASSERT_EQ(pnl.size(), 4U);
    EXPECT_EQ(pnl[0], "92");
    EXPECT_EQ(pnl[2], "DU1234567");
    // The last P&L field is sent empty.
    EXPECT_EQ(pnl[3], "");
}

}  // namespace
}  // namespace kelvaro::ibkr
