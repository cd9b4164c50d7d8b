// The handle without TWS: the checks that come before the client, the
// order-id reading of cancel, the disconnected state, and the connect
// target with its failure hints.

#include <gtest/gtest.h>

#include <limits>

#include "ibkr/connect.hpp"
#include "ibkr/handle.hpp"

namespace kelvaro::ibkr {
namespace {

// The rendered error every operation needing the client returns when the handle holds none.
const std::string DISCONNECTED = "config error: IBKR client disconnected";

// A fixed BUY of 10 AAPL, DAY, on DU1. The helper returns the order id or the rendered error, so
// each check compares one string.
std::string place(const IbkrHandle& handle, const std::string& type, std::optional<double> limit) {
    auto placed = handle.place_order(model::KeyContext{"DU1"}, "AAPL", "BUY", 10, type, limit, std::nullopt, "DAY", std::nullopt, std::nullopt);
    return placed ? *placed : placed.error().render();
}

// With a null client, order checks still run first. STOP_LIMIT and STOP_MARKET are refused
// outright, and LIMIT without a price is refused. Only an order that passes the checks reaches the
// disconnected error.
TEST(DisconnectedHandle, OrderChecksComeBeforeTheClient) {
    const IbkrHandle handle(nullptr, "DU1");
    EXPECT_EQ(place(handle, "STOP_LIMIT", 10.0), "config error: Unsupported order type: STOP_LIMIT");
    EXPECT_EQ(place(handle, "STOP_MARKET", std::nullopt), "config error: Unsupported order type: STOP_MARKET");
    EXPECT_EQ(place(handle, "LIMIT", std::nullopt), "config error: Limit price required for LIMIT orders");
    EXPECT_EQ(place(handle, "LIMIT", 10.0), DISCONNECTED);
    EXPECT_EQ(place(handle, "MARKET", std::nullopt), DISCONNECTED);
}

// Cancel parses the id before it looks for the client. A signed 32-bit decimal with at most one
// sign and no spaces reaches DISCONNECTED; anything else, including 2147483648 (one past int max)
// or "1e3", gets "Invalid order ID: <text>".
TEST(DisconnectedHandle, CancelReadsTheOrderIdFirst) {
    const IbkrHandle handle(nullptr, "DU1");
    for (const char* valid : {"42", "+42", "-7", "0", "2147483647", "-2147483648"})
        EXPECT_EQ(handle.cancel_order("DU1", valid).error().render(), DISCONNECTED) << valid;
    for (const char* invalid : {"42a", "", "+", "-", " 42", "4 2", "+-4", "2147483648", "-2147483649", "1e3"})
        EXPECT_EQ(handle.cancel_order("DU1", invalid).error().render(),
                  std::string("config error: Invalid order ID: ") + invalid)
            << invalid;
}

TEST(ParseOrderId, SignedThirtyTwoBitDecimal) {
    EXPECT_EQ(parse_order_id("+42"), 42);
    EXPECT_EQ(parse_order_id("-2147483648"), std::numeric_limits<int>::min());
    EXPECT_EQ(parse_order_id("2147483647"), std::numeric_limits<int>::max());
    // Leading zeros are accepted, and a 20-digit value that overflows gives nullopt instead of
    // wrapping.
    EXPECT_EQ(parse_order_id("007"), 7);
    EXPECT_FALSE(parse_order_id("99999999999999999999"));
}

// Each client-needing operation, client() included, gives the same disconnected error.
TEST(DisconnectedHandle, EveryOperationThatNeedsTheClientSaysSo) {
    const IbkrHandle handle(nullptr, "DU1");
    EXPECT_EQ(handle.search_symbol("AA").error().render(), DISCONNECTED);
    EXPECT_EQ(handle.get_instrument_info("AAPL").error().render(), DISCONNECTED);
    EXPECT_EQ(handle.get_positions().error().render(), DISCONNECTED);
    EXPECT_EQ(handle.get_orders().error().render(), DISCONNECTED);
    EXPECT_EQ(handle.client().error().render(), DISCONNECTED);
    EXPECT_EQ(handle.close_position(model::KeyContext{"DU1"}, "DU1-265598", "AAPL").error().render(), DISCONNECTED);
    EXPECT_EQ(handle.subscribe_quotes({"AAPL"}).error().render(), DISCONNECTED);
}

// switch_account and the shutdown flag work without a client. The flag stays false until the first
// disconnect, and a second disconnect still succeeds.
TEST(IbkrHandleState, SwitchingChangesOnlyTheCurrentAccount) {
    const IbkrHandle handle(nullptr, "DU1");
    EXPECT_EQ(handle.broker_name(), "ibkr");
    EXPECT_TRUE(handle.provides_snapshots());
    ASSERT_TRUE(handle.switch_account("U2"));
    EXPECT_EQ(handle.current_account(), "U2");
    EXPECT_FALSE(handle.shutdown()->load());
    ASSERT_TRUE(handle.disconnect());
    EXPECT_TRUE(handle.shutdown()->load());
    EXPECT_TRUE(handle.disconnect());
}

TEST(ConnectTarget, DefaultsConfiguredValuesAndTheOffset) {
    config::BrokerConfig defaults;
    EXPECT_EQ(connect_target(defaults, 0), (ConnectTarget{"127.0.0.1:4002", 2001}));
    EXPECT_EQ(connect_target(defaults, 1), (ConnectTarget{"127.0.0.1:4002", 2002}));

    config::BrokerConfig configured;
    configured.gateway_address = "127.0.0.1:7497";
    configured.client_id = 17;
    EXPECT_EQ(connect_target(configured, 3), (ConnectTarget{"127.0.0.1:7497", 20}));

    // The sum wraps at 32 bits instead of overflowing.
    configured.client_id = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(connect_target(configured, 1).client_id, std::numeric_limits<std::int32_t>::min());
    // −1 plus an offset of 1 gives 0, so negative configured ids add normally.
    configured.client_id = -1;
    EXPECT_EQ(connect_target(configured, 1).client_id, 0);
}

// The hint comes from substrings of the error. "failed to fill whole buffer" or lowercase
// "connection reset" gives the rejected hint; "Connection refused" or "No connection could be
// made" gives the not-running hint. Matching is case-sensitive, so "Connection Reset" gets none.
// Each hint starts with a space and a dash so it can be appended straight after the reason.
TEST(ConnectFailureHint, ChosenFromTheErrorText) {
    const std::string rejected =
        " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). Check "
        "that TWS is running and API connections are enabled.";
    const std::string not_running = " \u2014 is TWS/Gateway running and accepting API connections?";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"failed to fill whole buffer", rejected},
        {"connection reset: TWS/Gateway closed the connection  (last TWS error 326: in use)", rejected},
        {"Connection refused", not_running},
        {"No connection could be made", not_running},
        // The reset wins when both appear.
        {"connection reset after Connection refused", rejected},
        {"unsupported TWS/Gateway server version 175 (need 176..193)", ""},
        {"Connection Reset", ""},
    };
    for (const auto& [error, hint] : cases) EXPECT_EQ(connect_failure_hint(error), hint) << error;
}

}  // namespace
}  // namespace kelvaro::ibkr
