// The WebSocket client against two loopback peers: one built on the
// independent `ws` package, one on raw sockets for exact bytes and timing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "net/peer_process.hpp"
#include "net/websocket_client.hpp"

namespace kelvaro::net {
namespace {

using namespace std::chrono_literals;
using net_test::PeerProcess;
using ::testing::HasSubstr;
using Json = nlohmann::json;

// Upper bounds for one connect and one read; a passing test returns well before them.
constexpr auto CONNECT_LIMIT = 5s;
constexpr auto READ_LIMIT = 5s;

WsMessage text(std::string payload) { return {WsMessageKind::Text, std::move(payload)}; }

// Both peer processes are started once for the whole suite and shared by every test; the static
// pointers are reset in TearDownTestSuite, which stops them.
class WebSocketTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peer_ = std::make_unique<PeerProcess>("ws_peer.js");
        raw_peer_ = std::make_unique<PeerProcess>("raw_ws_peer.js");
    }
    static void TearDownTestSuite() {
        peer_.reset();
        raw_peer_.reset();
    }

    // Connected to the `ws` peer, past its greeting (the upgrade request as JSON).
    static WebSocketClient open(std::string_view path = "/stream", std::vector<Header> headers = {}) {
        // Failures throw rather than ASSERT, since an ASSERT cannot sit in a function that returns
        // a value; reading the greeting here leaves later reads with only the answers to a test's
        // own commands.
        auto client = WebSocketClient::connect(peer_->url("ws", path), std::move(headers), CONNECT_LIMIT);
        if (!client) throw std::runtime_error("connect failed: " + client.error().text());
        auto greeting = client->read(READ_LIMIT);
        if (!greeting || greeting->kind != WsMessageKind::Text) throw std::runtime_error("no greeting");
        return std::move(*client);
    }

    // The list sets the order the request is expected to keep. The "placeholder" key is not sent
    // as given: the raw-peer test expects a base64 key of 16 bytes in its place.
    static std::vector<Header> upgrade_headers(const std::string& host, const std::string& cookie) {
        return {{"Host", host},
                {"Cookie", cookie},
                {"Origin", "https://demo.example"},
                {"Connection", "Upgrade"},
                {"Upgrade", "websocket"},
                {"Sec-WebSocket-Version", "13"},
                {"Sec-WebSocket-Key", "placeholder"}};
    }

    static inline std::unique_ptr<PeerProcess> peer_;
    static inline std::unique_ptr<PeerProcess> raw_peer_;
};

TEST_F(WebSocketTest, UpgradeRequestHasTheListedHeadersInOrderAndNoUserAgent) {
    // Host is sent as given, so it is built from the raw peer's real port to match what that peer
    // receives.
    const std::string host = fmt::format("127.0.0.1:{}", raw_peer_->port());
    // The empty cookie checks that a listed header with an empty value still gets its own "Cookie:
    // " line.
    for (const std::string cookie : {"JSESSIONID=abc; DXT=def", ""}) {
        auto client = WebSocketClient::connect(raw_peer_->url("ws", "/capture"), upgrade_headers(host, cookie),
                                               CONNECT_LIMIT);
        ASSERT_TRUE(client) << client.error().text();
        auto captured = client->read(READ_LIMIT);
        ASSERT_TRUE(captured && captured->kind == WsMessageKind::Text);

        // The raw peer echoes the request head; splitting on CRLF makes the "\r\n\r\n" terminator
        // yield a final empty line, so nine lines are the request line, seven headers and that
        // empty line.
        std::vector<std::string> lines;
        std::string_view rest = captured->payload;
        while (!rest.empty()) {
            const auto end = rest.find("\r\n");
            lines.emplace_back(rest.substr(0, end));
            rest.remove_prefix(end + 2);
        }
        ASSERT_EQ(lines.size(), 9U) << captured->payload;
        EXPECT_EQ(lines[0], "GET /capture HTTP/1.1");
        EXPECT_EQ(lines[1], "Host: " + host);
        EXPECT_EQ(lines[2], "Cookie: " + cookie);
        EXPECT_EQ(lines[3], "Origin: https://demo.example");
        EXPECT_EQ(lines[4], "Connection: Upgrade");
        EXPECT_EQ(lines[5], "Upgrade: websocket");
        EXPECT_EQ(lines[6], "Sec-WebSocket-Version: 13");
        // Twenty-two base64 characters plus "==" is the encoding of 16 bytes.
        EXPECT_THAT(lines[7], ::testing::MatchesRegex("Sec-WebSocket-Key: [A-Za-z0-9+/]{22}=="));
        EXPECT_EQ(lines[8], "");
        EXPECT_THAT(captured->payload, ::testing::Not(HasSubstr("User-Agent")));
    }
}

// Only Origin is supplied; the client appends Host, Upgrade, Connection, Sec-WebSocket-Key and
// Sec-WebSocket-Version after it in that order.
TEST_F(WebSocketTest, HeadersLeftOutOfTheListAreAddedAfterIt) {
    auto client = WebSocketClient::connect(peer_->url("ws", "/minimal"), {{"Origin", "https://o.example"}},
                                           CONNECT_LIMIT);
    ASSERT_TRUE(client) << client.error().text();
    auto greeting = client->read(READ_LIMIT);
    ASSERT_TRUE(greeting);
    const Json request = Json::parse(greeting->payload);
    std::vector<std::string> names;
    // The greeting's "headers" array alternates name and value, so stepping by two picks the
    // names.
    for (std::size_t i = 0; i < request["headers"].size(); i += 2) names.push_back(request["headers"][i]);
    EXPECT_THAT(names, ::testing::ElementsAre("Origin", "Host", "Upgrade", "Connection", "Sec-WebSocket-Key",
                                              "Sec-WebSocket-Version"));
}

TEST_F(WebSocketTest, ReadReportsEveryKindOfFrame) {
    auto client = open();
    struct Case {
        std::string command;
        std::vector<WsMessage> expected;
    };
    const Case cases[] = {
        {"hello", {text("echo:hello")}},
        {"binary:\x01\x02 bytes", {{WsMessageKind::Binary, "\x01\x02 bytes"}}},
        // The ping is reported and Beast's own pong reaches the peer, once.
        {"ping:are you there", {{WsMessageKind::Ping, "are you there"}, text("got-pong:are you there")}},
        {"pong:unasked", {{WsMessageKind::Pong, "unasked"}}},
    };
    // A command may produce several messages, which must arrive in the listed order.
    for (const auto& c : cases) {
        ASSERT_TRUE(client.send_text(c.command)) << c.command;
        for (const auto& expected : c.expected) {
            auto message = client.read(READ_LIMIT);
            ASSERT_TRUE(message) << c.command << ": " << message.error().text();
            EXPECT_EQ(*message, expected) << c.command;
        }
    }
    // If a second pong had been sent, a second "got-pong" answer would come before this echo.
    ASSERT_TRUE(client.send_text("after all"));
    EXPECT_EQ(client.read(READ_LIMIT), text("echo:after all")) << "one pong per ping: no extra answer queued";
}

// A message at the limit arrives whole; one byte more ends the connection
// with an error that names the limit, and every later read fails instead of
// waiting.
TEST_F(WebSocketTest, MessagesOverSixteenMiBEndTheConnectionWithAClearError) {
    // "size:N" asks the peer for a text message of N bytes.
    auto client = open();
    ASSERT_TRUE(client.send_text(fmt::format("size:{}", kMaxWsMessageBytes)));
    auto at_limit = client.read(READ_LIMIT);
    ASSERT_TRUE(at_limit) << at_limit.error().text();
    EXPECT_EQ(at_limit->kind, WsMessageKind::Text);
    EXPECT_EQ(at_limit->payload.size(), kMaxWsMessageBytes);

    ASSERT_TRUE(client.send_text(fmt::format("size:{}", kMaxWsMessageBytes + 1)));
    auto over = client.read(READ_LIMIT);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind(), model::ErrorKind::WebSocket);
    EXPECT_EQ(over.error().text(), "WebSocket message exceeds 16 MiB");
    // The error is kept: a later read returns the same text at once instead of waiting out
    // READ_LIMIT.
    auto later = client.read(READ_LIMIT);
    ASSERT_FALSE(later) << "a read after the error timed out instead of failing";
    EXPECT_EQ(later.error().text(), "WebSocket message exceeds 16 MiB");
}

// The peer's close is delivered as a Close message carrying the reason text; after it, read,
// send_text and close all fail.
TEST_F(WebSocketTest, PeerCloseIsReportedThenEveryLaterCallFails) {
    auto client = open();
    ASSERT_TRUE(client.send_text("close:server going away"));
    auto closed = client.read(READ_LIMIT);
    ASSERT_TRUE(closed) << closed.error().text();
    EXPECT_EQ(*closed, (WsMessage{WsMessageKind::Close, "server going away"}));

    for (int attempt = 0; attempt < 2; ++attempt) {
        auto again = client.read(READ_LIMIT);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().kind(), model::ErrorKind::WebSocket);
    }
    EXPECT_FALSE(client.send_text("X"));
    EXPECT_FALSE(client.close());
}

// Two ways the TCP connection ends: the ws peer terminates on "drop", and the raw peer at /eof
// ends the connection after one "bye" frame.
TEST_F(WebSocketTest, DroppedTcpConnectionIsAReadErrorNotAHang) {
    struct Case {
        std::string name;
        std::function<WebSocketClient()> connect;
    };
    const Case cases[] = {
        {"ws peer terminates",
         [] {
             auto client = open();
             EXPECT_TRUE(client.send_text("drop"));
             return client;
         }},
        {"raw peer ends after a frame",
         [] {
             auto client = WebSocketClient::connect(raw_peer_->url("ws", "/eof"), {}, CONNECT_LIMIT).value();
             EXPECT_EQ(client.read(READ_LIMIT), text("bye"));
             return client;
         }},
    };
    for (const auto& c : cases) {
        auto client = c.connect();
        auto first = client.read(READ_LIMIT);
        ASSERT_FALSE(first) << c.name << ": got a message instead of an error";
        EXPECT_EQ(first.error().kind(), model::ErrorKind::WebSocket);
        EXPECT_FALSE(first.error().text().empty());
        auto second = client.read(READ_LIMIT);
        ASSERT_FALSE(second) << c.name;
        // The second read must repeat the first error's text, showing the failure is kept rather
        // than re-read from the socket.
        EXPECT_EQ(second.error().text(), first.error().text());
    }
}

// In the second pass close is called after a 50 ms read ended with TimedOut; in both passes the
// peer must log a close frame that has no status code, and the client must be unusable afterwards.
TEST_F(WebSocketTest, OwnCloseSendsACloseFrameWithoutCodeAlsoWhileAReadIsPending) {
    for (bool read_pending : {false, true}) {
        auto client = open();
        if (read_pending) {
            // A timeout is reported as a TimedOut message with an empty payload, not as an error.
            ASSERT_EQ(client.read(50ms), (WsMessage{WsMessageKind::TimedOut, ""}));
        }
        EXPECT_TRUE(client.close()) << "read pending: " << read_pending;
        // The ws package reports 1005 ("no status received") for a close frame without a code.
        EXPECT_TRUE(peer_->wait_for_line("closed 1005", 5000ms)) << "read pending: " << read_pending;
        EXPECT_FALSE(client.read(READ_LIMIT));
        EXPECT_FALSE(client.send_text("X"));
    }
}

// The raw peer at /split sends one frame in parts 600 ms apart, so with a 200 ms timeout at least
// two reads should time out before it is whole. The loop is entered only if a default WsMessage
// has kind TimedOut, and it stops at the first other result or after 50 timeouts.
TEST_F(WebSocketTest, TimedOutReadKeepsAPartlyReceivedFrameIntact) {
    auto client = WebSocketClient::connect(raw_peer_->url("ws", "/split"), {}, CONNECT_LIMIT).value();
    // read() without an argument uses this timeout.
    client.set_read_timeout(200ms);
    int timed_out = 0;
    model::Result<WsMessage> message = WsMessage{};
    while (message && message->kind == WsMessageKind::TimedOut && timed_out < 50) {
        message = client.read();
        if (message && message->kind == WsMessageKind::TimedOut) ++timed_out;
    }
    EXPECT_GE(timed_out, 2) << "the frame arrived in parts 600 ms apart";
    EXPECT_EQ(message, text("intact after a pause"));
    // The frame sent after the split one must arrive unchanged, showing no bytes were lost or
    // misread across the timeouts.
    EXPECT_EQ(client.read(), text("next"));
}

TEST_F(WebSocketTest, TimedOutReadLeavesTheConnectionUsable) {
    auto client = open();
    EXPECT_EQ(client.read(50ms), (WsMessage{WsMessageKind::TimedOut, ""}));
    ASSERT_TRUE(client.send_text("still here"));
    EXPECT_EQ(client.read(READ_LIMIT), text("echo:still here"));
}

// The path "/redirect/N" is redirected again until "/redirect/0", which the greeting reports as
// its URL. One and three redirects succeed; four fail with "too many redirects".
TEST_F(WebSocketTest, RedirectsAreFollowedAtMostThreeTimes) {
    for (int redirects : {1, 3}) {
        auto client = WebSocketClient::connect(peer_->url("ws", fmt::format("/redirect/{}", redirects)), {},
                                               CONNECT_LIMIT);
        ASSERT_TRUE(client) << redirects << ": " << client.error().text();
        auto greeting = client->read(READ_LIMIT);
        ASSERT_TRUE(greeting);
        EXPECT_EQ(Json::parse(greeting->payload)["url"], "/redirect/0");
    }
    auto refused = WebSocketClient::connect(peer_->url("ws", "/redirect/4"), {}, CONNECT_LIMIT);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), model::ErrorKind::WebSocket);
    EXPECT_THAT(refused.error().text(), HasSubstr("too many redirects"));
}

TEST_F(WebSocketTest, RedirectToAnotherHostRenamesHostAndDropsTheCookie) {
    const std::string from_host = fmt::format("127.0.0.1:{}", peer_->port());
    auto client = WebSocketClient::connect(peer_->url("ws", "/redirect/1?to=localhost"),
                                           upgrade_headers(from_host, "session=secret"), CONNECT_LIMIT);
    ASSERT_TRUE(client) << client.error().text();
    auto greeting = client->read(READ_LIMIT);
    ASSERT_TRUE(greeting);
    const Json headers = Json::parse(greeting->payload)["headers"];
    EXPECT_EQ(headers[0], "Host");
    EXPECT_EQ(headers[1], fmt::format("localhost:{}", peer_->port()));
    EXPECT_THAT(greeting->payload, ::testing::Not(HasSubstr("session=secret")));
}

// Every connect failure, from the socket, the HTTP answer, a timeout, the URL or name lookup, must
// come back as a WebSocket-kind error whose text contains the listed part. The silent server uses
// a 300 ms limit so its timeout comes quickly.
TEST_F(WebSocketTest, ConnectFailuresAreWebSocketErrorsWithTheClientsText) {
    struct Case {
        std::string name;
        std::string url;
        std::chrono::milliseconds limit;
        std::string text_part;
    };
    const Case cases[] = {
        {"refused", fmt::format("ws://127.0.0.1:{}/", net_test::closed_port()), CONNECT_LIMIT, "refused"},
        {"declined", peer_->url("ws", "/refuse"), CONNECT_LIMIT, "(HTTP 403)"},
        {"silent server", raw_peer_->url("ws", "/silent"), 300ms, "timeout"},
        {"not a ws URL", peer_->url("http", "/"), CONNECT_LIMIT, "not a WebSocket URL"},
        {"unknown host", "ws://no-such-host.invalid/", CONNECT_LIMIT, "no-such-host.invalid"},
    };
    for (const auto& c : cases) {
        auto client = WebSocketClient::connect(c.url, {}, c.limit);
        ASSERT_FALSE(client) << c.name;
        EXPECT_EQ(client.error().kind(), model::ErrorKind::WebSocket) << c.name;
        EXPECT_THAT(client.error().text(), HasSubstr(c.text_part)) << c.name;
    }
    // A line break in a header value is refused before the request goes out.
    auto injected = WebSocketClient::connect(peer_->url("ws", "/"), {{"Cookie", "a\r\nX-Evil: 1"}}, CONNECT_LIMIT);
    ASSERT_FALSE(injected);
    EXPECT_THAT(injected.error().text(), HasSubstr("request not sent"));
}

}  // namespace
}  // namespace kelvaro::net
