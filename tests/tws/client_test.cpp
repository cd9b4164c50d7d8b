// The client against a loopback stand-in for TWS: connecting, routing of
// answers by request id, order id and topic, the order-update stream, the
// order-id counter, and the end of every subscription when the connection
// is lost.

#include "tws/client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "fake_gateway.hpp"
#include "tws/requests.hpp"

namespace kelvaro::tws {
namespace {

using namespace std::chrono_literals;
using tws_test::FakeGateway;
using ::testing::HasSubstr;

// Turns a failed connect into a recorded test failure and a nullptr, so callers only need to
// ASSERT_TRUE the pointer.
std::shared_ptr<TwsClient> connect_to(const FakeGateway& gateway, int client_id = 2001) {
    auto client = TwsClient::connect(gateway.address(), client_id, 5s);
    if (!client) {
        ADD_FAILURE() << client.error().text();
        return nullptr;
    }
    return *client;
}

// Blocks on next() and returns the message as T. An end of stream or a different alternative
// records a failure and yields a default T, so the checks that follow fail instead of crashing.
template <class T>
T next_as(Subscription& subscription) {
    auto message = subscription.next();
    if (!message || !std::holds_alternative<T>(*message)) {
        ADD_FAILURE() << "unexpected message or end";
        return T{};
    }
    return std::get<T>(*message);
}

TEST(TwsClientConnect, RefusedConnectionSaysSo) {
    // closed_port gives a port with no listener, and the error text is the system's own message.
    const auto client = TwsClient::connect("127.0.0.1:" + std::to_string(tws_test::closed_port()), 2001, 1s);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().text(), "Connection refused");
}

TEST(TwsClientConnect, HandshakeFailuresAreClearErrors) {
    struct Case {
        std::string version_answer;
        bool close_after_greeting;
        std::vector<std::string> greeting;
        const char* error_part;
    };
    // Case one answers with version 175, below the accepted range. Case two sends an empty answer,
    // so the peer simply closes. Case three sends notice 326 and then closes, and the client
    // reports that notice as the last TWS error.
    const std::vector<Case> cases = {
        {"175|20250115 09:30:00 EST|", false, {}, "unsupported TWS/Gateway server version 175 (need 176..193)"},
        {"", false, {}, "connection reset: TWS/Gateway closed the connection during the handshake"},
        {"193|t|", true, {"4|2|-1|326|Unable to connect as the client id is already in use.||"},
         "last TWS error 326: Unable to connect as the client id is already in use."},
    };
    for (const Case& c : cases) {
        FakeGateway gateway(FakeGateway::Script{.version_answer = c.version_answer,
                                                .greeting = c.greeting,
                                                .close_after_greeting = c.close_after_greeting,
                                                .handler = {}});
        const auto client = TwsClient::connect(gateway.address(), 2001, 5s);
        ASSERT_FALSE(client.has_value()) << c.error_part;
        EXPECT_THAT(client.error().text(), HasSubstr(c.error_part));
    }
    // An address without a port is rejected before any socket exists.
    EXPECT_THAT(TwsClient::connect("no-port-here", 2001, 1s).error().text(), HasSubstr("invalid address"));
}

TEST(TwsClientConnect, SilentPeersTimeOut) {
    struct Case {
        FakeGateway::Script script;
        const char* error_part;
    };
    std::vector<Case> cases;
    // The version is answered but no nextValidId ever comes, so connect gives up after waiting for
    // readiness.
    cases.push_back({FakeGateway::Script{.version_answer = "193|t|", .greeting = {}}, "no next valid order id"});
    // Answers only with frames that are not the version answer.
    cases.push_back({FakeGateway::Script{.version_answer = "4|2|-1|2104|farm ok||"}, "timed out waiting"});
    for (Case& c : cases) {
        FakeGateway gateway(std::move(c.script));
        // The short timeout keeps the silent cases fast.
        const auto client = TwsClient::connect(gateway.address(), 2001, 300ms);
        ASSERT_FALSE(client.has_value());
        EXPECT_THAT(client.error().text(), HasSubstr(c.error_part));
    }
}

TEST(TwsClientConnect, HandshakeThenStartApiThenReadyOnNextValidId) {
    FakeGateway gateway(FakeGateway::Script{});
    const auto client = connect_to(gateway, 2005);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->server_version(), 193);
    EXPECT_EQ(client->connection_time(), "20250115 09:30:00 EST");
    // The first frame after the handshake carries client id 2005, which shows that startApi is
    // sent with the id passed to connect.
    EXPECT_EQ(gateway.received().at(0), "71|2|2005||");
    // Order ids count up from the nextValidId the default script sends: 1001, then 1002.
    EXPECT_EQ(client->next_order_id(), 1001);
    EXPECT_EQ(client->next_order_id(), 1002);
}

TEST(TwsClient, OrderIdsStayDistinctAcrossThreads) {
    FakeGateway gateway(FakeGateway::Script{});
    const auto client = connect_to(gateway);
    ASSERT_TRUE(client);
    // Four threads each fill their own 100 slots, so ids needs no lock. Getting 400 distinct
    // values from 1001 to 1400 shows that no id was handed out twice or skipped.
    std::vector<int> ids(400);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) ids[static_cast<std::size_t>(t * 100 + i)] = client->next_order_id();
        });
    }
    for (auto& thread : threads) thread.join();
    const std::set<int> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), 400u);
    EXPECT_EQ(*distinct.begin(), 1001);
    EXPECT_EQ(*distinct.rbegin(), 1400);
}

// Answers account-summary and pnl requests for the request id they carry,
// with an answer for a foreign request id in between.
std::vector<std::string> summary_handler(const std::vector<std::string>& fields) {
    // fields[0] is the outgoing message id and fields[2] is the request id. The first row sent
    // belongs to request 77, which the client must not deliver to this request.
    if (fields[0] == "62") {
        const std::string id = fields[2];
        return {"63|1|77|DU999|NetLiquidation|1|USD|", "63|1|" + id + "|DU111|NetLiquidation|100.5|USD|",
                "64|1|" + id + "|"};
    }
    // Answers the accounts request with message 15 listing two accounts.
    if (fields[0] == "17") return {"15|1|DU111,DU222|"};
    // Answers the positions request with one position, then the end message 62.
    if (fields[0] == "61") return {"61|3|DU111|265598|AAPL|STK||0.0|||NASDAQ|USD|AAPL|NMS|100|150.25|", "62|1|"};
    // For a cancel, fields[1] is the order id, and two statuses arrive around notice 202 for that
    // same order.
    if (fields[0] == "4") {
        return {"3|" + fields[1] + "|PendingCancel|0|100|0.0|5|0|0.0|2001||0.0|",
                "4|2|" + fields[1] + "|202|Order Canceled - reason:||",
                "3|" + fields[1] + "|Cancelled|0|100|0.0|5|0|0.0|2001||0.0|"};
    }
    return {};
}

TEST(TwsClient, RoutesAnswersByRequestIdOrderIdAndTopic) {
    FakeGateway gateway(FakeGateway::Script{.handler = summary_handler});
    const auto client = connect_to(gateway);
    ASSERT_TRUE(client);

    const int req = client->next_request_id();
    // The subscription is keyed by req, and answers are matched on the request id field inside
    // each frame.
    auto summary = client->request(req, encode_req_account_summary(req, "All", "NetLiquidation"));
    ASSERT_TRUE(summary.has_value());
    const auto row = next_as<AccountSummaryRow>(**summary);  // the foreign row (77) is not delivered
    EXPECT_EQ(row.account, "DU111");
    EXPECT_EQ(next_as<AccountSummaryEnd>(**summary).req_id, req);

    // Topic requests receive the answers that carry no id, matched by message kind.
    auto accounts = client->request(Topic::managed_accounts, encode_req_managed_accts());
    ASSERT_TRUE(accounts.has_value());
    EXPECT_THAT(next_as<ManagedAccounts>(**accounts).accounts, ::testing::ElementsAre("DU111", "DU222"));

    auto positions = client->request(Topic::positions, encode_req_positions());
    ASSERT_TRUE(positions.has_value());
    EXPECT_EQ(next_as<PositionData>(**positions).symbol, "AAPL");
    next_as<PositionEnd>(**positions);

    // Keyed by order id 1001, this subscription receives both the statuses and the notice that
    // carry that id.
    auto cancel = client->request(1001, encode_cancel_order(client->server_version(), 1001));
    ASSERT_TRUE(cancel.has_value());
    EXPECT_EQ(next_as<OrderStatus>(**cancel).status, "PendingCancel");
    EXPECT_EQ(next_as<ErrorNotice>(**cancel).code, 202);
    EXPECT_EQ(next_as<OrderStatus>(**cancel).status, "Cancelled");

    // The order statuses and the notice with the order id also reached the
    // order-update stream, in their order.
    auto updates = client->order_updates();
    EXPECT_EQ(next_as<OrderStatus>(*updates).status, "PendingCancel");
    EXPECT_EQ(next_as<ErrorNotice>(*updates).code, 202);
    EXPECT_EQ(next_as<OrderStatus>(*updates).status, "Cancelled");
    // An empty try_next on a stream that has not ended means the stream is still open and waiting.
    EXPECT_FALSE(updates->try_next().has_value());
    EXPECT_FALSE(updates->ended());
}

TEST(TwsClient, EachTopicRequestGetsItsOwnAnswerWhenTwoOverlap) {
    // The first positions request is answered only after the second was
    // sent, both answers in one go, in request order.
    int positions_requests = 0;
    FakeGateway gateway(FakeGateway::Script{.handler = [&](const std::vector<std::string>& fields) {
        // The first request gets no answer. The second one releases all four frames at once.
        // Routing must give the first end message to the first subscriber and what follows to the
        // second.
        if (fields[0] != "61" || ++positions_requests < 2) return std::vector<std::string>{};
        return std::vector<std::string>{"61|3|DU111|272093|MSFT|STK||0.0|||NASDAQ|USD|MSFT|NMS|5|400.0|", "62|1|",
                                        "61|3|DU111|265598|AAPL|STK||0.0|||NASDAQ|USD|AAPL|NMS|100|150.25|",
                                        "62|1|"};
    }});
    const auto client = connect_to(gateway);
    ASSERT_TRUE(client);
    auto first = client->request(Topic::positions, encode_req_positions());
    auto second = client->request(Topic::positions, encode_req_positions());
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(next_as<PositionData>(**first).symbol, "MSFT");
    next_as<PositionEnd>(**first);
    EXPECT_EQ(next_as<PositionData>(**second).symbol, "AAPL");  // not the tail of the first answer
    next_as<PositionEnd>(**second);
}

TEST(TwsClient, OrderUpdatesCanBePolledWithoutWaiting) {
    FakeGateway gateway(FakeGateway::Script{});
    const auto client = connect_to(gateway);
    ASSERT_TRUE(client);
    auto updates = client->order_updates();
    EXPECT_FALSE(updates->try_next().has_value());  // returns at once

    // Unsolicited frames: an order status, openOrderEnd, and a commission report.
    gateway.push({"3|1001|Submitted|0|100|0.0|5|0|0.0|2001||0.0|", "53|1|",
                  "59|1|e1|1.0|USD|1.7976931348623157E308|1.7976931348623157E308|0|"});
    EXPECT_EQ(next_as<OrderStatus>(*updates).status, "Submitted");
    EXPECT_EQ(next_as<CommissionReport>(*updates).exec_id, "e1");  // openOrderEnd is not an update
}

TEST(TwsClient, MalformedMessagesAreDroppedAndTheStreamContinues) {
    FakeGateway gateway(FakeGateway::Script{});
    const auto client = connect_to(gateway);
    ASSERT_TRUE(client);
    // The first frame has a non-numeric filled field and the second has an unknown message id.
    // Only the third is delivered.
    gateway.push({"3|1001|Submitted|abc|100|", "999|whatever|", "3|1002|Filled|100|0|1.5|5|0|1.5|2001||0.0|"});
    EXPECT_EQ(next_as<OrderStatus>(*client->order_updates()).order_id, 1002);
}

TEST(TwsClient, LostConnectionEndsEveryPendingSubscriptionWithAnError) {
    FakeGateway gateway(FakeGateway::Script{});
    const auto client = connect_to(gateway);
    ASSERT_TRUE(client);
    const int req = client->next_request_id();
    auto pnl = client->request(req, encode_req_pnl(req, "DU111", ""));
    ASSERT_TRUE(pnl.has_value());
    auto updates = client->order_updates();

    // Seeded with a value so the test can tell that next() replaced it with nullopt.
    std::optional<IncomingMessage> blocked_result = IncomingMessage{PositionEnd{}};
    std::thread waiter([&] { blocked_result = (*pnl)->next(); });  // blocks until the loss
    gateway.drop_connection();
    waiter.join();

    EXPECT_FALSE(blocked_result.has_value());
    // The request subscription and the order-update stream end with the same error.
    for (const auto& subscription : {*pnl, updates}) {
        EXPECT_TRUE(subscription->ended());
        ASSERT_TRUE(subscription->error().has_value());
        EXPECT_THAT(subscription->error()->text(), HasSubstr("connection reset"));
    }
    // After the loss, status() holds nothing and new requests fail at once with the same error.
    EXPECT_FALSE(client->status().has_value());
    const auto late = client->request(client->next_request_id(), encode_req_positions());
    ASSERT_FALSE(late.has_value());
    EXPECT_THAT(late.error().text(), HasSubstr("connection reset"));
}

// A length over the 16 MiB guard leaves the stream out of step: the client
// closes the socket (the gateway sees it go) and ends every subscription.
TEST(TwsClient, AFramingErrorClosesTheConnection) {
    FakeGateway gateway(FakeGateway::Script{});
    const auto client = connect_to(gateway);
    ASSERT_TRUE(client);
    auto link = client->link_events();
    // The four raw bytes arrive where the client expects a frame length, and no payload follows
    // them.
    gateway.push_raw(std::string("\x7f\xff\xff\xff", 4));
    // Waits up to 200 × 10 ms = 2 s for the gateway to notice that the client closed the socket.
    for (int i = 0; i < 200 && !gateway.client_closed(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(gateway.client_closed()) << "the socket stayed open after a framing error";
    EXPECT_FALSE(client->status().has_value());
    EXPECT_TRUE(link->ended());
    EXPECT_TRUE(client->order_updates()->ended());
}

// Notices without an id and currentTime answers reach the link events, and
// every frame moves the time of the last receive.
TEST(TwsClient, LinkEventsCarryNoticesWithoutIdAndTheTime) {
    FakeGateway gateway(FakeGateway::Script{});
    const auto client = connect_to(gateway);
    ASSERT_TRUE(client);
    // The 5 ms pause makes any later receive time strictly greater.
    const auto before = client->last_receive();
    std::this_thread::sleep_for(5ms);
    // A notice with id -1, a currentTime answer, and a notice for order 1001.
    gateway.push({"4|2|-1|1100|Connectivity between IB and TWS has been lost.||", "49|1|1736951400|",
                  "4|2|1001|399|order warning||"});
    auto link = client->link_events();
    EXPECT_EQ(next_as<ErrorNotice>(*link).code, 1100);
    EXPECT_EQ(next_as<CurrentTime>(*link).time, 1736951400);
    EXPECT_GT(client->last_receive(), before);
    // The notice with an order id goes to the order updates instead.
    EXPECT_EQ(next_as<ErrorNotice>(*client->order_updates()).code, 399);
    // The link received only the first two messages, not the order notice.
    EXPECT_FALSE(link->try_next().has_value());
}

TEST(TwsClient, DroppingTheClientEndsItsSubscriptions) {
    FakeGateway gateway(FakeGateway::Script{});
    auto client = connect_to(gateway);
    ASSERT_TRUE(client);
    auto updates = client->order_updates();
    // Dropping the only shared_ptr destroys the client while the subscription lives on. It ends
    // with a "closed" error rather than "connection reset".
    client.reset();
    EXPECT_FALSE(updates->next().has_value());
    EXPECT_EQ(updates->error()->text(), "TWS connection closed");
}

}  // namespace
}  // namespace kelvaro::tws
