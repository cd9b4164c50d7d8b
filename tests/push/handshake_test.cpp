/*
 * Checks the push handshake and the URL helpers it builds on. A table of URL rows checks the pure
 * string derivations. The handshake tests start a DxTradeSim and call dxtrade::handshake with
 * short timings. They then inspect the returned state together with what the simulator recorded or
 * reports through its control channel. Some tests also time the call to show that no read waits
 * past its phase, and each successful test closes the connection itself, ignoring the close
 * result.
 */
#include "dxtrade/push/handshake.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "push/dxtrade_sim.hpp"

namespace kelvaro::push_test {
namespace {

using dxtrade::HandshakeTimings;
using ::testing::ElementsAre;

using namespace std::chrono_literals;

// One table row: an input base URL, the expected websocket_base result and the expected push_host
// result.
struct UrlCase {
    std::string base_url;
    std::string websocket_base;
    std::string host;
};

TEST(PushUrls, DeriveTheWebSocketBaseAndTheHost) {
    // The third row shows that the scheme rewrite also reaches the URL embedded in the query,
    // while the host ends before the first path character. The fourth row has no scheme, so the
    // base passes through unchanged and the host is whatever precedes the first slash.
    const std::vector<UrlCase> cases{
        {"https://trade.example.com:8443/dx", "wss://trade.example.com:8443/dx", "trade.example.com:8443"},
        {"http://127.0.0.1:4000", "ws://127.0.0.1:4000", "127.0.0.1:4000"},
        {"https://a.example/x?next=https://b.example", "wss://a.example/x?next=wss://b.example", "a.example"},
        {"trade.example.com/path", "trade.example.com/path", "trade.example.com"},
    };
    for (const auto& c : cases) {
        // The base URL is streamed into each failure message so a failing row can be identified.
        EXPECT_EQ(dxtrade::websocket_base(c.base_url), c.websocket_base) << c.base_url;
        EXPECT_EQ(dxtrade::push_host(c.base_url), c.host) << c.base_url;
    }
    // The expected value is websocket_base followed by a fixed connector path and query. The
    // upgrade test later strips the base again to get the path the server must see.
    EXPECT_EQ(dxtrade::connector_url("https://trade.example.com:8443/dx"),
              "wss://trade.example.com:8443/dx/client/connector?X-Atmosphere-tracking-id=0"
              "&X-Atmosphere-Framework=2.3.2-javascript&X-Atmosphere-Transport=websocket"
              "&X-Atmosphere-TrackMessageSize=true&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8"
              "&X-atmo-protocol=true&sessionState=dx-new&guest-mode=false");
}

// Short settle and read time-outs keep each handshake quick. The 5s connect time-out is the bound
// that the connect-failure test compares elapsed time against.
HandshakeTimings quick_timings() {
    return HandshakeTimings{.collect = 3s, .settle = 300ms, .read_timeout = 100ms, .connect_timeout = 5s};
}

TEST(PushHandshake, SeedsTheStateFromTheFirstBurstAndSendsTheUpgradeHeadersInOrder) {
    const DxTradeSim sim;
    auto opened = dxtrade::handshake(sim.base_url(), "JSESSIONID=abc; DXT=1", quick_timings());
    ASSERT_TRUE(opened) << opened.error().render();

    // The tracking id is expected to be 36 characters long.
    EXPECT_EQ(opened->tracking_id.size(), 36u);
    // ASSERT rather than EXPECT, because the next line dereferences current_account.
    ASSERT_TRUE(opened->state.current_account);
    EXPECT_EQ(opened->state.current_account->id, "10245671");
    EXPECT_EQ(opened->state.accounts.size(), 2u);
    EXPECT_FALSE(opened->state.positions.empty());
    EXPECT_FALSE(opened->state.orders.empty());
    EXPECT_FALSE(opened->state.instruments.empty());
    EXPECT_TRUE(opened->state.metrics);
    EXPECT_FALSE(opened->state.short_locate_destinations.empty());

    // The simulator must report exactly one open push connection carrying the same tracking id,
    // which ties the client's id to the server side.
    const auto connections = sim.control({{"cmd", "connections"}});
    ASSERT_EQ(connections["connections"].size(), 1u);
    EXPECT_EQ(connections["connections"][0]["trackingId"], opened->tracking_id);

    // Scans the HTTP record and keeps the last request flagged as an upgrade.
    nlohmann::json upgrade;
    for (const auto& request : sim.record_of("http"))
        if (request.value("upgrade", false)) upgrade = request;
    ASSERT_FALSE(upgrade.is_null());
    // ElementsAre checks both which header names were sent and their order.
    EXPECT_THAT(header_names(upgrade), ElementsAre("Host", "Cookie", "Origin", "Connection", "Upgrade",
                                                   "Sec-WebSocket-Version", "Sec-WebSocket-Key"));
    EXPECT_EQ(header_value(upgrade, "Host"), dxtrade::push_host(sim.base_url()));
    EXPECT_EQ(header_value(upgrade, "Cookie"), "JSESSIONID=abc; DXT=1");
    EXPECT_EQ(header_value(upgrade, "Origin"), sim.base_url());
    EXPECT_EQ(header_value(upgrade, "Sec-WebSocket-Key").size(), 24u) << "base64 of 16 bytes";
    // The path is the connector URL with its websocket_base prefix removed, i.e. only the
    // connector path and query.
    EXPECT_EQ(upgrade["path"], dxtrade::connector_url(sim.base_url()).substr(dxtrade::websocket_base(sim.base_url()).size()));
    (void)opened->connection.close();
}

TEST(PushHandshake, FramesArrivingWhileSettlingAreAppliedToo) {
    // The first frame is split into 2 pieces with 250ms between them, which is longer than the
    // 100ms read time-out from quick_timings.
    const DxTradeSim sim({"--split-first-frame", "--split-pieces", "2", "--split-pause-ms", "250"});
    // The first burst arrives split, with a pause longer than the read
    // time-out in the middle: the handshake must still decode it whole.
    auto opened = dxtrade::handshake(sim.base_url(), "", quick_timings());
    ASSERT_TRUE(opened) << opened.error().render();
    EXPECT_EQ(opened->state.accounts.size(), 2u);
    EXPECT_EQ(opened->tracking_id.size(), 36u);
    (void)opened->connection.close();
}

// A quiet server after the first burst: the settle phase ends at its
// deadline, not after a whole read time-out.
TEST(PushHandshake, NoReadOutlastsItsPhase) {
    const DxTradeSim sim({"--ping-ms", "0"});
    const auto started = std::chrono::steady_clock::now();
    auto opened = dxtrade::handshake(
        sim.base_url(), "", HandshakeTimings{.collect = 3s, .settle = 300ms, .read_timeout = 10s, .connect_timeout = 5s});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(opened) << opened.error().render();
    EXPECT_EQ(opened->state.accounts.size(), 2u);
    EXPECT_LT(took, 2s) << "the settle phase waited for the read time-out";
    (void)opened->connection.close();
}

TEST(PushHandshake, AConnectionClosedDuringCollectionIsStillASuccess) {
    // The simulator drops the connection immediately, yet handshake must still return the state it
    // gathered.
    const DxTradeSim sim({"--close-after-ms", "0", "--close-mode", "drop"});
    auto opened = dxtrade::handshake(sim.base_url(), "", quick_timings());
    ASSERT_TRUE(opened) << opened.error().render();
    // The drop only shows up here, as a failed read within 200ms.
    auto next = opened->connection.read(200ms);
    EXPECT_FALSE(next) << "the broken connection surfaces at the next read";
}

TEST(PushHandshake, ConnectFailuresAreWebSocketErrors) {
    const auto started = std::chrono::steady_clock::now();
    // Port 1 on loopback is expected to refuse the connection. The elapsed-time check shows the
    // failure returns before the 5s connect time-out.
    auto refused = dxtrade::handshake("http://127.0.0.1:1", "", quick_timings());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), model::ErrorKind::WebSocket);
    EXPECT_FALSE(refused.error().text().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    // The space in the host makes the request impossible to build, so the error comes from
    // building the request rather than from a connect attempt.
    auto unbuildable = dxtrade::handshake("http://exa mple.com", "", quick_timings());
    ASSERT_FALSE(unbuildable);
    EXPECT_EQ(unbuildable.error().kind(), model::ErrorKind::WebSocket);
    EXPECT_TRUE(unbuildable.error().text().starts_with("Failed to build WS request: ")) << unbuildable.error().text();
}

TEST(PushHandshake, FollowsRedirectsOfTheUpgrade) {
    // The simulator answers the upgrade with 2 redirects before accepting it.
    const DxTradeSim sim({"--redirect-upgrade", "2"});
    auto opened = dxtrade::handshake(sim.base_url(), "", quick_timings());
    ASSERT_TRUE(opened) << opened.error().render();
    EXPECT_EQ(opened->state.accounts.size(), 2u);
    (void)opened->connection.close();
}

}  // namespace
}  // namespace kelvaro::push_test
