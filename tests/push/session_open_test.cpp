// Opening a whole DXtrade session against the simulator, with the
// credentials in the private test keyring.

#include "dxtrade/session_open.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/credentials.hpp"
#include "push/dxtrade_sim.hpp"

namespace kelvaro::push_test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

dxtrade::SessionTimings quick() {
    dxtrade::SessionTimings timings;
    timings.handshake = {.collect = 3s, .settle = 200ms, .read_timeout = 100ms, .connect_timeout = 5s};
    timings.pause_before_drain = 50ms;
    timings.drain = 300ms;
    timings.drain_read_timeout = 50ms;
    timings.after_settings_frame = 50ms;
    timings.request_timeout = 5s;
    return timings;
}

class SessionOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("KELVARO_TEST_KEYRING") == nullptr)
            GTEST_SKIP() << "run through scripts/with-test-keyring: the session reads the keyring";
        password_file_ = std::filesystem::temp_directory_path() / ("kelvaro-sim-pw-" + std::to_string(::getpid()));
        std::ofstream(password_file_) << "sim-secret\n";
        sim_.emplace(std::vector<std::string>{"--user", "trader", "--password-file", password_file_.string()});
    }
    void TearDown() override {
        sim_.reset();
        std::filesystem::remove(password_file_);
    }

    config::Config config_for(std::optional<std::string> account, bool allow_live) const {
        config::Config config;
        config.broker.base_url = sim_->base_url() + "//";
        config.account.id = std::move(account);
        config.account.allow_live = allow_live;
        return config;
    }

    std::filesystem::path password_file_;
    std::optional<DxTradeSim> sim_;
};

TEST_F(SessionOpenTest, LogsInSwitchesAndKeepsTheSessionCookie) {
    ASSERT_TRUE(config::save_credentials("trader", "sim-secret"));
    testing::internal::CaptureStderr();
    auto session = dxtrade::open_session(config_for(std::nullopt, false), quick());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(session) << session.error().render() << "\n" << err;

    EXPECT_EQ(session->base_url, sim_->base_url());
    EXPECT_FALSE(session->csrf_token.empty());
    EXPECT_EQ(session->tracking_id.size(), 36u);
    EXPECT_EQ(session->current_account, "10245671");
    EXPECT_TRUE(session->default_stock_route);
    EXPECT_THAT(err, HasSubstr("[connect] Account switch: target=10245671, current=Some(\"10245671\"), needs_new_ws=false"));
    EXPECT_THAT(err, HasSubstr("[connect] Final cookie keys: "));

    std::vector<std::string> paths;
    for (const auto& request : sim_->record_of("http")) paths.push_back(request.value("method", "") + " " + request.value("path", ""));
    ASSERT_GE(paths.size(), 4u);
    EXPECT_EQ(paths[0], "GET /");
    EXPECT_EQ(paths[1], "POST /api/auth/login");
    EXPECT_THAT(paths[2], HasSubstr("/client/connector?"));
    EXPECT_EQ(paths[3], "POST /api/accounts/switch?accountId=10245671");
    (void)session->connection.close();
}

TEST_F(SessionOpenTest, TheLiveAccountIsRefusedWithoutAllowLive) {
    ASSERT_TRUE(config::save_credentials("trader", "sim-secret"));
    testing::internal::CaptureStderr();
    auto session = dxtrade::open_session(config_for("10245672", false), quick());
    (void)testing::internal::GetCapturedStderr();
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().kind(), model::ErrorKind::LiveAccountGuard);
    EXPECT_EQ(session.error().text(), "10245672");
}

TEST_F(SessionOpenTest, AWrongPasswordIsALoginError) {
    ASSERT_TRUE(config::save_credentials("trader", "not-the-password"));
    auto session = dxtrade::open_session(config_for(std::nullopt, false), quick());
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().kind(), model::ErrorKind::Login) << session.error().render();
    EXPECT_TRUE(session.error().text().starts_with("Login failed: ")) << session.error().text();
}

}  // namespace
}  // namespace kelvaro::push_test
