// Orders, cancels and closes against the simulator, over a session opened
// with the test keyring.

#include "dxtrade/trading.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "dxtrade/header_sets.hpp"
#include "dxtrade/session_open.hpp"
#include "push/sim_login.hpp"

namespace kelvaro::push_test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Each test calls start, which starts the simulator with its login and opens a full session
// through the test keyring before any trading call.
class TradingTest : public ::testing::Test {
protected:
    // Opens a session on the simulator; false (the test skipped or failed)
    // ends the test body.
    [[nodiscard]] bool start(std::vector<std::string> faults = {}) {
        if (!sim_.start(std::move(faults))) return false;
        // Standard error is captured and thrown away during open_session, so whatever it writes
        // there stays out of the test output.
        testing::internal::CaptureStderr();
        auto opened = dxtrade::open_session(sim_.config(), quick_session_timings());
        (void)testing::internal::GetCapturedStderr();
        if (!opened) {
            ADD_FAILURE() << opened.error().render();
            return false;
        }
        session_.emplace(std::move(*opened));
        return true;
    }
    // Runs only when start produced a session, and runs before the fixture's members are
    // destroyed, so the connection closes while the simulator still runs; the close result is
    // ignored.
    void TearDown() override {
        if (session_) (void)session_->connection.close();
    }

    // The session headers are built from the jar at each call, so every call sees the cookies as
    // they are now.
    dxtrade::TradingContext context() const {
        return dxtrade::TradingContext{
            *session_->http_client, session_->base_url, session_->tracking_id, session_->default_stock_route,
            session_->current_account,
            dxtrade::session_headers(session_->base_url, session_->csrf_token, session_->tracking_id,
                                     session_->jar.to_header_string())};
    }

    // A limit buy of 10 AAPL at 1.0 for the day, with every optional field left empty.
    static dxtrade::OrderRequest far_limit_buy() {
        return dxtrade::OrderRequest{.symbol = "AAPL", .side = "BUY", .quantity = 10, .order_type = "LIMIT",
                                     .limit_price = 1.0, .stop_price = std::nullopt, .time_in_force = "DAY",
                                     .position_effect = std::nullopt, .instrument_id = std::nullopt};
    }

    SimWithLogin sim_;
    std::optional<dxtrade::OpenedSession> session_;
};

TEST_F(TradingTest, AnOrderGoesOutOnceAfterItsPreCheck) {
    if (!start()) return;
    testing::internal::CaptureStderr();
    // The key context uses the current account, or an empty string when none is set.
    auto placed = dxtrade::place_order(context(), far_limit_buy(), model::KeyContext{context().current_account.value_or("")});
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(placed) << placed.error().render();
    // Exactly one request on each path: a pre-check first, then the order, with no repeat.
    EXPECT_EQ(sim_.requests_to("/api/prospectiveMetrics/orders/single"), 1u);
    EXPECT_EQ(sim_.requests_to("/api/orders/single"), 1u);
    EXPECT_THAT(err, HasSubstr("[order] payload: {\"accountId\":\"10245671\""));
    EXPECT_THAT(err, HasSubstr("(pre-check)"));
    EXPECT_THAT(err, HasSubstr("(order)"));
}

TEST_F(TradingTest, AFailedPreCheckStillSendsTheOrder) {
    // The simulator fails the pre-check with status 500; the failure is only logged and the order
    // is still sent once.
    if (!start({"--precheck-error"})) return;
    testing::internal::CaptureStderr();
    auto placed = dxtrade::place_order(context(), far_limit_buy(), model::KeyContext{context().current_account.value_or("")});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(placed) << placed.error().render();
    EXPECT_THAT(err, HasSubstr("[order] pre-check failed (continuing): HTTP status 500"));
    EXPECT_EQ(sim_.requests_to("/api/orders/single"), 1u);
}

TEST_F(TradingTest, AConnectionDroppedBeforeTheAnswerIsAnErrorAndTheOrderIsNotSentTwice) {
    // The simulator drops the connection before the order answer arrives; the error is of kind
    // Http and exactly one order request was recorded, so nothing was retried.
    if (!start({"--drop-order-answer", "1"})) return;
    testing::internal::CaptureStderr();
    auto placed = dxtrade::place_order(context(), far_limit_buy(), model::KeyContext{context().current_account.value_or("")});
    (void)testing::internal::GetCapturedStderr();
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().kind(), model::ErrorKind::Http);
    EXPECT_EQ(sim_.requests_to("/api/orders/single"), 1u);
}

TEST_F(TradingTest, CancelQueryValuesAreEncoded) {
    if (!start()) return;
    (void)dxtrade::cancel_order(context(), "10245671", "77&accountId=X");
    bool found = false;
    for (const auto& request : sim_.sim().record_of("http"))
        found = found || request.value("path", "") == "/api/orders/cancel?accountId=10245671&orderChainId=77%26accountId%3DX";
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kelvaro::push_test
