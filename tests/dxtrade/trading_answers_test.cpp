// The trading calls against answers of the wrong size, from the HTTP test peer
// on loopback: an answer over the body limit leaves an order's outcome
// unknown (never rejected, never done), and a 1 MiB pre-check answer reaches
// the trace as its first 500 bytes.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "dxtrade/rest_answers.hpp"
#include "dxtrade/trading.hpp"
#include "model/trace.hpp"
#include "support/node_process.hpp"
#include "support/test_paths.hpp"

namespace kelvaro::dxtrade {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::string_view kPrecheckPrefix = "[order] pre-check response: ";

class TradingAnswers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peer_ = std::make_unique<test::NodeProcess>(test::source_dir() + "/tests/net/peers/http_peer.js",
                                                    std::vector<std::string>{}, "port ");
    }
    static void TearDownTestSuite() { peer_.reset(); }

    void SetUp() override { model::set_trace_tap(true); }
    void TearDown() override { model::set_trace_tap(false); }

    // A session whose every answer is `answer_bytes` bytes of "x".
    static TradingContext session(const net::HttpClient& client, std::size_t answer_bytes) {
        const std::string port = peer_->ready_line().substr(std::string_view("port ").size());
        return TradingContext{.client = client,
                              .base_url = fmt::format("http://127.0.0.1:{}/big/{}", port, answer_bytes),
                              .tracking_id = "test",
                              .default_stock_route = std::nullopt,
                              .current_account = "default:acc1",
                              .headers = {}};
    }

    // A session whose every answer comes from the peer route `route` ("status/502", "slow").
    static TradingContext session_at(const net::HttpClient& client, std::string_view route) {
        TradingContext context = session(client, 0);
        context.base_url = fmt::format("http://127.0.0.1:{}/{}", peer_->ready_line().substr(5), route);
        return context;
    }

    static OrderRequest order() {
        return OrderRequest{.symbol = "AAPL", .side = "BUY", .quantity = 5, .order_type = "LIMIT",
                            .limit_price = 100.0, .stop_price = std::nullopt, .time_in_force = "DAY",
                            .position_effect = std::nullopt, .instrument_id = std::nullopt};
    }

    static std::vector<std::string> precheck_lines() {
        std::vector<std::string> found;
        for (std::string& line : model::take_tapped_trace_lines())
            if (line.starts_with(kPrecheckPrefix)) found.push_back(std::move(line));
        return found;
    }

    static inline std::unique_ptr<test::NodeProcess> peer_;
};

TEST_F(TradingAnswers, AnAnswerOverTheLimitLeavesTheOutcomeUnknown) {
    net::HttpClientOptions options;
    options.max_body_bytes = kMiB;
    const net::HttpClient client(options);
    const TradingContext oversized = session(client, kMiB + 1);
    struct Case {
        std::string name;
        model::Result<std::string> outcome;
        std::string text;
    };
    const std::string unknown = "outcome unknown \u2014 check the orders table (answer body exceeds 1 MiB)";
    const Case cases[] = {
        {"order", place_order(oversized, order(), model::KeyContext{"default:acc1"}), unknown},
        {"close", close_position(oversized, model::KeyContext{"default:acc1"}, "pos-1", "AAPL"), unknown},
        {"cancel", cancel_order(oversized, "default:acc1", "chain-1"), "answer body exceeds 1 MiB"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.outcome) << c.name;
        EXPECT_EQ(c.outcome.error().kind(), model::ErrorKind::Http) << c.name;
        EXPECT_EQ(c.outcome.error().text(), c.text) << c.name;
    }

    // At the limit the answer is whole.
    auto whole = place_order(session(client, kMiB), order(), model::KeyContext{"default:acc1"});
    ASSERT_TRUE(whole) << whole.error().render();
    EXPECT_EQ(whole->size(), kMiB);
}

// A 5xx answer to an order or a close comes from something in front of the
// order service and says nothing about the order: outcome unknown, like a
// lost answer. A 4xx answer is the server's refusal.
TEST_F(TradingAnswers, ServerFailuresLeaveTheOutcomeUnknownAndRefusalsStayRefusals) {
    const net::HttpClient client(net::HttpClientOptions{});
    const model::KeyContext key{"default:acc1"};
    for (const int status : {500, 502, 503, 504, 400, 409}) {
        const TradingContext failing = session_at(client, fmt::format("status/{}", status));
        const bool unknown = status >= 500;
        for (const auto& outcome : {place_order(failing, order(), key), close_position(failing, key, "pos-1", "AAPL")}) {
            ASSERT_FALSE(outcome) << status;
            EXPECT_EQ(outcome.error().text().starts_with("outcome unknown"), unknown)
                << status << ": " << outcome.error().text();
        }
    }
}

// A request keyed on another account than the session's, or whose time is
// up, is refused before anything is sent; the pre-check never holds an order
// past its time.
TEST_F(TradingAnswers, AnOrderLeavesOnlyOnTheKeysAccountAndInTime) {
    const net::HttpClient client(net::HttpClientOptions{});
    const TradingContext echo = session_at(client, "echo");
    auto other = place_order(echo, order(), model::KeyContext{"default:acc2"});
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().render(), "Account changed since the key — nothing sent");
    auto other_close = close_position(echo, model::KeyContext{"default:acc2"}, "pos-1", "AAPL");
    ASSERT_FALSE(other_close);
    EXPECT_EQ(other_close.error().kind(), model::ErrorKind::Refused);

    // The pre-check of a server that never answers takes the order's whole
    // time; the order itself is then not sent (a sent one would be "outcome
    // unknown" against this server).
    const TradingContext silent = session_at(client, "slow");
    auto late = place_order(silent, order(),
                            model::KeyContext{"default:acc1", std::chrono::steady_clock::now() + 200ms});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind(), model::ErrorKind::Refused) << late.error().render();
    EXPECT_EQ(late.error().render(), "Not sent in time after the key — nothing sent");
}

TEST_F(TradingAnswers, AOneMiBPrecheckAnswerIsTracedAsItsFirst500Bytes) {
    const net::HttpClient client(net::HttpClientOptions{});
    ASSERT_TRUE(place_order(session(client, kMiB), order(), model::KeyContext{"default:acc1"}));
    EXPECT_EQ(precheck_lines(), std::vector<std::string>{std::string(kPrecheckPrefix) + std::string(500, 'x')});
}

TEST(PrecheckTraceLine, ADeepNestingIsQuotedNotRead) {
    const std::string deep = R"({"resultingBP":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    EXPECT_EQ(precheck_trace_line(deep), std::string(kPrecheckPrefix) + deep.substr(0, 500));
    EXPECT_EQ(precheck_trace_line(R"({"resultingBP":1000.5,"estimatedBPEffect":-12.25})"),
              "[order] pre-check: resultingBP=1000.50, estimatedBPEffect=-12.2500, PDT=false");
}

}  // namespace
}  // namespace kelvaro::dxtrade
