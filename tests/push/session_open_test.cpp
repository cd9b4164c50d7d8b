// Opening a whole DXtrade session against the simulator, with the
// credentials in the private test keyring: the requests and headers of the
// login sequence, the account switch with and without a second handshake,
// the live-account guard, the route repair and the failures that end a login.

#include "dxtrade/session_open.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/credentials.hpp"
#include "dxtrade/header_sets.hpp"
#include "push/sim_login.hpp"

namespace kelvaro::push_test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The account the session ends on with the default config; LIVE is the second account, which needs
// allow_live.
constexpr const char* PAPER = "10245671";
constexpr const char* LIVE = "10245672";

// The headers a request carried besides the ones libcurl adds itself (Host,
// User-Agent from the client's setting, Content-Length, and Accept and
// Accept-Encoding when the set has none), as (name, value) pairs in order.
std::vector<std::pair<std::string, std::string>> own_headers(const nlohmann::json& request,
                                                             const std::vector<net::Header>& set) {
    const auto in_set = [&](std::string_view name) {
        for (const auto& header : set)
            if (header.name == name) return true;
        return false;
    };
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& header : request["headers"]) {
        const auto name = header[0].get<std::string>();
        // These are dropped unconditionally, so a set that named Host, User-Agent or
        // Content-Length would fail the size check in expect_header_set.
        if (name == "Host" || name == "User-Agent" || name == "Content-Length") continue;
        // Accept and Accept-Encoding are kept only when the set names them, so they line up one
        // for one with the set's own entries.
        if ((name == "Accept" || name == "Accept-Encoding") && !in_set(name)) continue;
        out.emplace_back(name, header[1].get<std::string>());
    }
    return out;
}

// Compares a recorded request's headers with a header set; the Cookie value
// is the jar's at the time and is only required to be present.
void expect_header_set(const nlohmann::json& request, const std::vector<net::Header>& set) {
    const auto got = own_headers(request, set);
    // The size is asserted first because the loop below indexes got by the set's positions.
    ASSERT_EQ(got.size(), set.size()) << request.dump();
    for (std::size_t i = 0; i < set.size(); ++i) {
        EXPECT_EQ(got[i].first, set[i].name) << "header " << i << " of " << request.value("path", "");
        if (set[i].name == "Cookie")
            EXPECT_THAT(got[i].second, HasSubstr("JSESSIONID=")) << request.value("path", "");
        else
            EXPECT_EQ(got[i].second, set[i].value) << set[i].name << " of " << request.value("path", "");
    }
}

// Returns the first recorded request whose method matches and whose path starts with the prefix.
// With prefix "/" any GET matches, so recording order decides. On no match it records a failure
// and returns an empty object, whose value() lookups then yield their defaults.
nlohmann::json recorded(const DxTradeSim& sim, const std::string& method, const std::string& path_prefix) {
    for (const auto& request : sim.record_of("http"))
        if (request.value("method", "") == method && request.value("path", "").starts_with(path_prefix)) return request;
    ADD_FAILURE() << "no " << method << " " << path_prefix << " recorded";
    return nlohmann::json::object();
}

// Collects the data of the client's text frames, leaving out frames whose data is exactly "X", so
// only the remaining messages are compared.
std::vector<std::string> client_text_frames(const DxTradeSim& sim) {
    std::vector<std::string> frames;
    for (const auto& frame : sim.record_of("ws"))
        if (frame.value("opcode", "") == "text" && frame.value("data", "") != "X") frames.push_back(frame.value("data", ""));
    return frames;
}

// Pairs the open result with everything written to stderr while opening, which the tests search
// for log lines.
struct Opened {
    model::Result<dxtrade::OpenedSession> session;
    std::string stderr_text;
};

Opened open(const config::Config& config, const dxtrade::SessionTimings& timings = quick_session_timings()) {
    // Capture must start before open_session runs and be read right after, so only this call's
    // output is returned.
    testing::internal::CaptureStderr();
    auto session = dxtrade::open_session(config, timings);
    return Opened{std::move(session), testing::internal::GetCapturedStderr()};
}

// Opens a session whose user settings hold no route and whose push
// connection the server closes during the switch's drain, so the route
// repair must take the REST fallback.
model::Result<dxtrade::OpenedSession> open_with_push_closed_before_repair(const SimWithLogin& sim) {
    // pause_before_drain of 1500ms holds the session before its drain, giving the test thread time
    // to push and close.
    auto timings = quick_session_timings();
    timings.pause_before_drain = 1500ms;
    // open_session runs on another thread. The lambda captures sim and timings by reference; both
    // outlive it because opening.get() waits for the result before this function returns.
    auto opening = std::async(std::launch::async, [&] { return dxtrade::open_session(sim.config(), timings); });
    // Polls up to 100 times at 20ms, about 2s, for the switch request to the paper account. If it
    // never arrives, the loop just ends and the push and close still go out.
    for (int i = 0; i < 100 && sim.requests_to(std::string("/api/accounts/switch?accountId=") + PAPER) == 0; ++i)
        std::this_thread::sleep_for(20ms);
    // A USER_SETTINGS message with null accountId and empty settings leaves the session without a
    // route. The close that follows makes a repair frame impossible to send.
    sim.sim().control({{"cmd", "push"},
                       {"messages", {{{"type", "USER_SETTINGS"}, {"accountId", nullptr}, {"body", {{"settings", nlohmann::json::object()}}}}}}});
    sim.sim().control({{"cmd", "close"}});
    return opening.get();
}

class SessionOpenTest : public ::testing::Test {
protected:
    // Returns false when the simulator cannot start; each test then returns early and passes
    // without checking anything.
    [[nodiscard]] bool start(std::vector<std::string> faults = {}) { return sim_.start(std::move(faults)); }
    SimWithLogin sim_;
};

TEST_F(SessionOpenTest, TheLoginSequenceSendsItsRequestsWithTheirHeaderSetsInOrder) {
    if (!start()) return;
    auto opened = open(sim_.config());
    ASSERT_TRUE(opened.session) << opened.session.error().render() << "\n" << opened.stderr_text;
    const auto& session = *opened.session;
    const std::string base = sim_.sim().base_url();

    EXPECT_EQ(session.base_url, base);
    EXPECT_EQ(session.tracking_id.size(), 36u);
    EXPECT_EQ(session.current_account, PAPER);
    EXPECT_EQ(session.default_stock_route, "SMART");
    // Each entry is "METHOD path", in arrival order.
    const auto lines = sim_.request_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "GET /");
    EXPECT_EQ(lines[1], "POST /api/auth/login");
    EXPECT_THAT(lines[2], HasSubstr("/client/connector?"));
    EXPECT_EQ(lines[3], std::string("POST /api/accounts/switch?accountId=") + PAPER);
    // Exactly four requests are expected; a fifth would be a route-repair request.
    EXPECT_EQ(lines.size(), 4u) << "no route repair: the paper account has its route setting";

    const auto page = recorded(sim_.sim(), "GET", "/");
    expect_header_set(page, dxtrade::login_page_headers());
    // own_headers drops User-Agent, so it is compared here on its own.
    EXPECT_EQ(header_value(page, "User-Agent"),
              "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36");
    const auto login = recorded(sim_.sim(), "POST", "/api/auth/login");
    expect_header_set(login, dxtrade::login_headers(base, ""));
    // The body is compared as an exact string, so key order and spacing matter.
    EXPECT_EQ(login.value("body", ""), R"({"password":"<redacted>","username":"trader"})");
    const auto switched = recorded(sim_.sim(), "POST", "/api/accounts/switch");
    expect_header_set(switched, dxtrade::switch_headers(base, session.csrf_token, ""));
    EXPECT_FALSE(session.csrf_token.empty());

    EXPECT_THAT(opened.stderr_text, HasSubstr("[connect] Account switch: target=10245671, current=Some(\"10245671\"), "
                                              "needs_new_ws=false\n"));
    EXPECT_THAT(opened.stderr_text, HasSubstr("[connect] Pre-drain short locate: 2 destinations, 0 requests\n"));
    EXPECT_THAT(opened.stderr_text, HasSubstr("[connect] Final short locate: 2 destinations, 0 requests\n"));
    EXPECT_THAT(opened.stderr_text, HasSubstr("] [connect] Final cookie keys: "));
    EXPECT_THAT(opened.stderr_text, Not(HasSubstr("New WS")));
    // The switch reuses the first push connection, so only one WebSocket open is recorded.
    EXPECT_EQ(sim_.sim().record_of("ws-open").size(), 1u);
}

TEST_F(SessionOpenTest, ALiveTargetOpensASecondPushConnectionAndRepairsItsRouteByFrame) {
    if (!start()) return;
    // Targets the live account with allow_live set.
    auto opened = open(sim_.config(LIVE, true));
    ASSERT_TRUE(opened.session) << opened.session.error().render() << "\n" << opened.stderr_text;
    const auto& session = *opened.session;

    EXPECT_EQ(session.current_account, LIVE);
    ASSERT_TRUE(session.state.current_account);
    EXPECT_EQ(session.state.current_account->id, LIVE);
    EXPECT_EQ(session.default_stock_route, "ARCA");
    EXPECT_THAT(opened.stderr_text, HasSubstr("needs_new_ws=true\n"));
    EXPECT_THAT(opened.stderr_text, HasSubstr("[connect] Saved 2 destinations and 0 locates before new WS\n"));
    // The destinations saved before the new handshake are reported again after it, with the same
    // counts.
    EXPECT_THAT(opened.stderr_text, HasSubstr("[connect] New WS handshake: 2 destinations, 0 requests\n"));
    EXPECT_EQ(sim_.sim().record_of("ws-open").size(), 2u);
    // The route repair goes out as exactly one SAVE_USER_SETTINGS frame on the push connection.
    // The check below confirms that no REST settings request follows.
    EXPECT_THAT(client_text_frames(sim_.sim()),
                ElementsAre(R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_10245672 STOCK":"ARCA"}},"type":"SAVE_USER_SETTINGS"})"));
    EXPECT_EQ(sim_.requests_to("/api/users/settings"), 0u);
}

TEST_F(SessionOpenTest, TheLiveAccountIsRefusedWithoutAllowLive) {
    if (!start()) return;
    // Same live target, but allow_live is false.
    auto opened = open(sim_.config(LIVE, false));
    ASSERT_FALSE(opened.session);
    EXPECT_EQ(opened.session.error().kind(), model::ErrorKind::LiveAccountGuard);
    // The whole rendered message is fixed, including the paperMoney value and the setting it
    // names.
    EXPECT_EQ(opened.session.error().render(),
              "live account guard: account 10245672 is not a paper account (paperMoney=Some(false)). "
              "Set allow_live = true to trade on live accounts.");
}

// The push connection closes during the drain, after a settings push that no
// longer holds the route: the repair frame cannot be sent, so the route goes
// out by REST with the fallback header set.
TEST_F(SessionOpenTest, RouteRepairFallsBackToRestWhenThePushConnectionIsGone) {
    if (!start()) return;
    // The helper does not capture stderr, so the text stays empty; the check for WARNING below
    // sees only that empty text.
    auto opened = Opened{open_with_push_closed_before_repair(sim_), ""};
    ASSERT_TRUE(opened.session) << opened.session.error().render();

    EXPECT_EQ(opened.session->default_stock_route, "SMART");
    const auto put = recorded(sim_.sim(), "PUT", "/api/users/settings");
    // The REST body sets the paper account's stock route to SMART, the same value the session
    // reports.
    EXPECT_EQ(put.value("body", ""), R"({"settings":{"DEFAULT_ORDER_ROUTE_10245671 STOCK":"SMART"}})");
    // The fallback header set is built with the session's own csrf token.
    expect_header_set(put, dxtrade::settings_fallback_headers(opened.session->csrf_token, ""));
    EXPECT_THAT(opened.stderr_text, Not(HasSubstr("WARNING")));
}

// The REST fallback of the route repair answered with a redirect: that is no
// success, and the warning says so.
TEST_F(SessionOpenTest, ARedirectedRouteRepairIsReportedAsFailed) {
    // The simulator answers requests to /api/users/settings with a redirect.
    if (!start({"--redirect-on", "/api/users/settings"})) return;
    testing::internal::CaptureStderr();
    auto session = open_with_push_closed_before_repair(sim_);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(session) << session.error().render();
    // Exactly one settings request means the redirect was not followed.
    EXPECT_EQ(sim_.requests_to("/api/users/settings"), 1u);
    EXPECT_THAT(err, HasSubstr("[connect] WARNING: Could not set default stock route via REST: HTTP status 302"));
}

TEST_F(SessionOpenTest, ARefusedSwitchKeepsTheServersAccountAndSaysSo) {
    if (!start({"--switch-forbidden"})) return;
    // Targets the live account with allow_live on; the simulator forbids the switch.
    config::Config config = sim_.config();
    config.account.id = "10245672";
    config.account.allow_live = true;
    auto opened = open(config);
    ASSERT_TRUE(opened.session) << opened.session.error().render();
    EXPECT_THAT(opened.stderr_text, HasSubstr("[auth] switch_account got 403 for account 10245672: {"));
    // After a refused switch, both the session's account and the pushed state stay on the paper
    // account.
    EXPECT_EQ(opened.session->current_account, PAPER) << "requests must go to the account the server trades";
    ASSERT_TRUE(opened.session->state.current_account);
    EXPECT_EQ(opened.session->state.current_account->id, PAPER);
    // The refusal produces exactly one notice naming the configured account.
    ASSERT_EQ(opened.session->notices.size(), 1u);
    EXPECT_THAT(opened.session->notices[0].text,
                HasSubstr("The configured account 10245672 could not be selected"));
}

// One row: a label, simulator options, the expected error kind and the start of the expected error
// text.
struct FailureCase {
    const char* name;
    std::vector<std::string> faults;
    model::ErrorKind kind;
    const char* text_start;
};

TEST_F(SessionOpenTest, FailuresEndTheLoginWithTheirErrors) {
    const std::vector<FailureCase> cases{
        {"login refused", {"--login-refused"}, model::ErrorKind::Login, "Login failed: {\n  \"loginInfoTO\": {\n"},
        {"HTML login answer", {"--html-on", "/api/auth/login"}, model::ErrorKind::Io, "Failed to read JSON: "},
        {"login page 503", {"--html-on", "/", "--html-status", "503"}, model::ErrorKind::Http, "HTTP 503 from http://"},
    };
    for (const auto& c : cases) {
        // Each row gets a fresh simulator, destroyed at the end of its iteration, so options do
        // not carry over. If one cannot start, the test returns there and skips the remaining
        // rows.
        SimWithLogin sim;
        if (!sim.start(c.faults)) return;
        auto opened = open(sim.config());
        ASSERT_FALSE(opened.session) << c.name;
        EXPECT_EQ(opened.session.error().kind(), c.kind) << c.name << ": " << opened.session.error().render();
        EXPECT_TRUE(opened.session.error().text().starts_with(c.text_start))
            << c.name << ": " << opened.session.error().text();
    }
}

TEST_F(SessionOpenTest, AWrongPasswordOrNoServerFailsWithoutASession) {
    if (!start()) return;
    // Stores a wrong password for SIM_USER in the test keyring; the next open reads it and is
    // refused at login.
    ASSERT_TRUE(save_test_credentials(SIM_USER, "not-the-password"));
    auto wrong = open(sim_.config());
    ASSERT_FALSE(wrong.session);
    EXPECT_EQ(wrong.session.error().kind(), model::ErrorKind::Login);

    // A default Config pointed at port 9 on loopback, which is expected to refuse; the very first
    // request fails, giving an Http error.
    config::Config nowhere;
    nowhere.broker.base_url = "http://127.0.0.1:9";
    auto refused = open(nowhere);
    ASSERT_FALSE(refused.session);
    EXPECT_EQ(refused.session.error().kind(), model::ErrorKind::Http) << refused.session.error().render();
}

}  // namespace
}  // namespace kelvaro::push_test
