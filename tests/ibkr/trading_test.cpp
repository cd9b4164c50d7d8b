// Order operations and contract look-ups against the TWS simulator.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "ibkr/connect.hpp"
#include "sim_session.hpp"

namespace kelvaro::ibkr {
namespace {

using ibkr_test::TwsSim;

// Each test gets its own simulator and connection. sim is a member, so it is started when the
// fixture is built, before SetUp reads its address through config_for.
class IbkrTrading : public ::testing::Test {
protected:
    void SetUp() override {
        auto connected = connect(ibkr_test::config_for(sim), ibkr_test::fast_timings());
        // A failed ASSERT here ends SetUp early and leaves handle null, which is why TearDown
        // checks it before disconnecting.
        ASSERT_TRUE(connected) << connected.error().render();
        handle = connected->handle;
    }
    void TearDown() override {
        if (handle) (void)handle->disconnect();
    }

    // Places a limit order and returns the order id from the answer text.
    int place_limit(const std::string& side, const std::string& tif, double price = 100.0) {
        // The price passed in reaches the simulator as lmtPrice and the order type as LMT, as the
        // first test checks. The key is fixed to DU1234567, the account the connection starts on.
        auto placed = handle->place_order(model::KeyContext{"DU1234567"}, "AAPL", side, 10, "LIMIT", price, std::nullopt, tif, std::nullopt,
                                          std::nullopt);
        // ADD_FAILURE does not stop the test, so a failed placement returns -1 and the caller goes
        // on; later checks on that id then fail too.
        if (!placed) {
            ADD_FAILURE() << placed.error().render();
            return -1;
        }
        int id = -1;
        // sscanf stops matching after the number and ignores anything that follows, so the next
        // line compares the whole answer. For "Order 7 submitted", id becomes 7 and the rebuilt
        // text must match exactly.
        EXPECT_EQ(std::sscanf(placed->c_str(), "Order %d submitted", &id), 1) << *placed;
        EXPECT_EQ(*placed, "Order " + std::to_string(id) + " submitted");
        return id;
    }

    // The simulator's record of one order.
    nlohmann::json sim_order(int id) {
        // Each call fetches the simulator's full order list over the control endpoint and scans it
        // for the id.
        const nlohmann::json answer = sim.control({{"cmd", "orders"}});
        for (const auto& order : answer["orders"])
            if (order["orderId"] == id) return order;
        // An unknown id gives an empty object, whose status reads as "" in reaches, so polling
        // goes on instead of failing.
        return nlohmann::json::object();
    }

    // Waits until the simulator's order has the status.
    bool reaches(int id, const std::string& status) {
        // There are at most 100 polls 20 ms apart, about two seconds, before giving up.
        for (int i = 0; i < 100; ++i) {
            if (sim_order(id).value("status", "") == status) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // With --manual-fills, tests move an order to Filled themselves through the control command
    // "fill", as ACancelThatTwsRefusesFails does.
    TwsSim sim{{"--manual-fills"}};
    std::shared_ptr<const model::BrokerHandle> handle;
};

// Each case is a side and time in force as passed in, then the action and tif the simulator must
// record. For example, lower-case "sell" arrives as SELL, and GTD is sent as DAY.
TEST_F(IbkrTrading, PlacementsGetConsecutiveIdsAndTheirSideTimeInForceAndAccount) {
    struct Case {
        std::string side, tif, action, sent_tif;
    };
    const std::vector<Case> cases = {
        {"BUY", "DAY", "BUY", "DAY"}, {"sell", "GTC", "SELL", "GTC"}, {"SELL", "GTD", "SELL", "DAY"},
        {"buy", "IOC", "SELL", "IOC"},
    };
    // -1 means there is no earlier id, so only the second and later placements are checked to be
    // one above the one before.
    int previous = -1;
    for (const Case& c : cases) {
        const int id = place_limit(c.side, c.tif);
        if (previous >= 0) {
            EXPECT_EQ(id, previous + 1);
        }
        previous = id;
        // The fields are read only after the status shows that the simulator has taken the order.
        ASSERT_TRUE(reaches(id, "Submitted")) << id;
        const nlohmann::json order = sim_order(id);
        EXPECT_EQ(order["action"], c.action) << c.side;
        EXPECT_EQ(order["tif"], c.sent_tif) << c.tif;
        EXPECT_EQ(order["account"], "DU1234567");
        EXPECT_EQ(order["orderType"], "LMT");
        EXPECT_EQ(order["lmtPrice"], 100.0);
    }
}

// An order carries the account on screen at its key: after a switch it goes
// to the new account, and one keyed on the old account is refused unsent.
TEST_F(IbkrTrading, OrdersGoToTheSwitchedAccountAndOldKeysAreRefused) {
    ASSERT_TRUE(handle->switch_account("U7654321"));
    // The count is taken after the switch, so the check below proves that neither refused call
    // reached the simulator.
    const std::size_t orders_before = sim.control({{"cmd", "orders"}})["orders"].size();
    auto stale = handle->place_order(model::KeyContext{"DU1234567"}, "AAPL", "BUY", 10, "LIMIT", 100.0, std::nullopt,
                                     "DAY", std::nullopt, std::nullopt);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().render(), "Account changed since the key — nothing sent");
    // A close keyed on the old account is refused with the same message.
    auto stale_close = handle->close_position(model::KeyContext{"DU1234567"}, "", "AAPL");
    ASSERT_FALSE(stale_close);
    EXPECT_EQ(stale_close.error().render(), "Account changed since the key — nothing sent");
    EXPECT_EQ(sim.control({{"cmd", "orders"}})["orders"].size(), orders_before);
    auto placed = handle->place_order(model::KeyContext{"U7654321"}, "AAPL", "BUY", 10, "LIMIT", 100.0, std::nullopt,
                                      "DAY", std::nullopt, std::nullopt);
    ASSERT_TRUE(placed) << placed.error().render();
    // substr(6) skips "Order ", and stoi stops at the following space: "Order 5 submitted" gives
    // 5.
    const int id = std::stoi(placed->substr(6));
    ASSERT_TRUE(reaches(id, "Submitted"));
    // The order goes to the account now on screen, which matches its key.
    EXPECT_EQ(sim_order(id)["account"], "U7654321");
}

TEST_F(IbkrTrading, CancelWaitsForTheCancelledStatus) {
    const int id = place_limit("BUY", "DAY");
    ASSERT_TRUE(reaches(id, "Submitted"));
    // The cancel is given a first argument the test does not rely on and an id with a leading "+";
    // the answer must still name the plain id.
    auto cancelled = handle->cancel_order("ignored", "+" + std::to_string(id));
    ASSERT_TRUE(cancelled) << cancelled.error().render();
    EXPECT_EQ(*cancelled, "Order " + std::to_string(id) + " cancelled");
    // The answer comes only once TWS has cancelled it.
    EXPECT_EQ(sim_order(id)["status"], "Cancelled");
}

TEST_F(IbkrTrading, ACancelThatTwsRefusesFails) {
    const int id = place_limit("BUY", "DAY");
    ASSERT_TRUE(reaches(id, "Submitted"));
    // Filling the order through the control endpoint makes the next cancel ask for an order TWS
    // can no longer cancel.
    sim.control({{"cmd", "fill"}, {"orderId", id}});
    ASSERT_TRUE(reaches(id, "Filled"));
    struct Case {
        std::string order_id;
        std::string error_part;
    };
    // There are two refusals: the filled order, and an id the simulator has never seen. Each
    // failure must carry its own TWS error code after the fixed prefix.
    for (const Case& c : std::vector<Case>{{std::to_string(id), "TWS error 10148: "},
                                           {"999999", "TWS error 10147: "}}) {
        auto refused = handle->cancel_order("", c.order_id);
        // The streamed answer is read only when the assertion fails, that is, when the cancel
        // wrongly returned a value.
        ASSERT_FALSE(refused) << *refused;
        EXPECT_THAT(refused.error().render(), ::testing::StartsWith("config error: Failed to cancel order: " +
                                                                    c.error_part));
    }
}

TEST(IbkrCancel, AConnectionLostBeforeTheVerdictIsAFailure) {
    // Counts the frames of a connect and one order, then lets a second
    // simulator cut the connection when the cancel after them arrives.
    std::size_t frames_before_cancel = 0;
    {
        // The probe runs with default arguments, so its frame count covers exactly the connect and
        // one placement.
        TwsSim probe;
        auto connected = connect(ibkr_test::config_for(probe), ibkr_test::fast_timings());
        ASSERT_TRUE(connected) << connected.error().render();
        ASSERT_TRUE(connected->handle->place_order(model::KeyContext{"DU1234567"}, "AAPL", "BUY", 10, "LIMIT", 100.0, std::nullopt, "DAY",
                                                   std::nullopt, std::nullopt));
        frames_before_cancel = probe.frames().size();
        (void)connected->handle->disconnect();
    }
    // If the probe recorded, say, 12 frames, this simulator drops the connection at frame 13,
    // which is the cancel sent after the same connect and placement.
    TwsSim sim{{"--drop-after-frames", std::to_string(frames_before_cancel + 1)}};
    auto connected = connect(ibkr_test::config_for(sim), ibkr_test::fast_timings());
    ASSERT_TRUE(connected) << connected.error().render();
    auto placed = connected->handle->place_order(model::KeyContext{"DU1234567"}, "AAPL", "BUY", 10, "LIMIT", 100.0, std::nullopt, "DAY",
                                                 std::nullopt, std::nullopt);
    ASSERT_TRUE(placed) << placed.error().render();
    int id = -1;
    ASSERT_EQ(std::sscanf(placed->c_str(), "Order %d submitted", &id), 1) << *placed;

    auto cancelled = connected->handle->cancel_order("", std::to_string(id));
    // A cancel whose verdict never arrives must be an error, not a success.
    ASSERT_FALSE(cancelled) << "reported as done: " << *cancelled;
    EXPECT_THAT(cancelled.error().render(), ::testing::StartsWith("config error: Failed to cancel order: "));
    (void)connected->handle->disconnect();
}

TEST_F(IbkrTrading, ClosingWithoutAQuoteIsRefusedAndSendsNothing) {
    EXPECT_EQ(handle->close_position(model::KeyContext{"DU1234567"}, "DU1234567-265598", "AAPL").error().render(),
              "config error: No live quote for AAPL — cannot price the close");
    // The two orders belong to the simulator from the start (the snapshot test reads orders 11 and
    // 12). The count staying at 2 shows that the refused close sent nothing.
    EXPECT_EQ(sim.control({{"cmd", "orders"}})["orders"].size(), 2U);
}

TEST_F(IbkrTrading, SymbolSearchListsTheMatchingContracts) {
    auto hits = handle->search_symbol("AAP");
    ASSERT_TRUE(hits) << hits.error().render();
    ASSERT_FALSE(hits->empty());
    // The first hit is compared as a whole value, with no tick size given.
    EXPECT_EQ((*hits)[0], (model::SymbolSuggest{.tick_size = std::nullopt,
                                                .id = "265598",
                                                .name = "AAPL",
                                                .description = "APPLE INC",
                                                .type = "Stock",
                                                .exchange = "NASDAQ"}));
    // A search with no match is a success with an empty list, not an error.
    auto none = handle->search_symbol("QQQQQQ");
    ASSERT_TRUE(none) << none.error().render();
    EXPECT_TRUE(none->empty());
}

TEST_F(IbkrTrading, InstrumentInfoOfAKnownAndAnUnknownSymbol) {
    auto info = handle->get_instrument_info("AAPL");
    ASSERT_TRUE(info) << info.error().render();
    EXPECT_EQ(info->id, "265598");
    EXPECT_EQ(info->symbol, "AAPL");
    EXPECT_EQ(info->description, "APPLE INC");
    EXPECT_EQ(info->type, "Stock");
    EXPECT_EQ(info->currency, "USD");
    EXPECT_EQ(info->priceIncrement, 0.01);
    // The multiplier is unset for this stock.
    EXPECT_FALSE(info->multiplier);
    EXPECT_EQ(info->tradingHours, "20250115:0400-20250115:2000; 20250116:0400-20250116:2000; 20250118:CLOSED");

    // An unknown symbol is an error that names it, unlike a symbol search that finds nothing.
    EXPECT_EQ(handle->get_instrument_info("ZZZZ").error().render(), "config error: No contract found for ZZZZ");
}

TEST_F(IbkrTrading, SnapshotsOnRequestFollowTheCurrentAccount) {
    // The starting account has two positions; after the switch, only U7654321's single SPY
    // position is listed.
    auto positions = handle->get_positions();
    ASSERT_TRUE(positions);
    EXPECT_EQ(positions->size(), 2U);
    ASSERT_TRUE(handle->switch_account("U7654321"));
    positions = handle->get_positions();
    ASSERT_TRUE(positions);
    ASSERT_EQ(positions->size(), 1U);
    EXPECT_EQ((*positions)[0].symbol, "SPY");
    // Only the current account's working order (12), not order 11 of DU1234567.
    auto orders = handle->get_orders();
    ASSERT_TRUE(orders);
    ASSERT_EQ(orders->size(), 1U);
    EXPECT_EQ((*orders)[0].orderId, "12");
}

TEST_F(IbkrTrading, SnapshotsOfALostConnectionAreEmptyAndReported) {
    // Cuts the connection through the control endpoint before asking for snapshots.
    sim.control({{"cmd", "drop"}});
    // The failures appear only on standard error, so it is captured around the two calls.
    testing::internal::CaptureStderr();
    auto positions = handle->get_positions();
    auto orders = handle->get_orders();
    const std::string trace = testing::internal::GetCapturedStderr();
    // A lost connection still gives success with empty lists; the trace is the only sign of the
    // failure.
    ASSERT_TRUE(positions) << positions.error().render();
    EXPECT_TRUE(positions->empty());
    ASSERT_TRUE(orders) << orders.error().render();
    EXPECT_TRUE(orders->empty());
    EXPECT_THAT(trace, ::testing::HasSubstr("[ibkr] failed to fetch positions: "));
    EXPECT_THAT(trace, ::testing::HasSubstr("[ibkr] failed to fetch open orders: "));
}

}  // namespace
}  // namespace kelvaro::ibkr
