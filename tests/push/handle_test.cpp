// The DXtrade broker session as the front end gets it from `connect`: the
// handle's requests against the simulator and the push events that follow
// them on the stream.

#include "dxtrade/connect.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/debug_log.hpp"
#include "push/sim_login.hpp"

namespace kelvaro::push_test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Each test calls connect first; the handle is used for requests and the stream thread turns the
// simulator's push frames into events on events_.
class HandleTest : public ::testing::Test {
protected:
    // Connects through the adapter and starts the stream; false (the test
    // skipped or failed) ends the test body.
    [[nodiscard]] bool connect(std::vector<std::string> faults = {}) {
        if (!sim_.start(std::move(faults))) return false;
        // The connect's stderr trace lines are captured and discarded so they stay out of the test
        // output.
        testing::internal::CaptureStderr();
        auto session = dxtrade::connect(sim_.config(), quick_session_timings());
        (void)testing::internal::GetCapturedStderr();
        if (!session) {
            ADD_FAILURE() << session.error().render();
            return false;
        }
        handle_ = session->handle;
        // Starting the streamer consumes it and yields the event receiver and the thread that
        // feeds it.
        auto started = std::move(*session->streamer).start();
        if (!started) {
            ADD_FAILURE() << started.error().render();
            return false;
        }
        events_.emplace(std::move(started->events));
        stream_thread_ = std::move(started->thread);
        return true;
    }
    // The handle is released and the simulator stopped before joining, because the stream thread
    // ends only when the simulator's close frame arrives; joining first would block.
    void TearDown() override {
        handle_.reset();
        sim_.stop();  // the simulator's close frame ends the stream
        if (stream_thread_.joinable()) stream_thread_.join();
    }

    // The first event of type E that satisfies `wanted`, within five seconds.
    template <class E>
    std::optional<E> wait_for(const std::function<bool(const E&)>& wanted) {
        // Polls in 100 ms steps, skipping other event types and events that fail `wanted`; a
        // disconnected stream ends the wait early, and the deadline gives nullopt.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto event = events_->recv_timeout(100ms);
            if (!event) {
                if (event.error() == model::TryRecvError::Disconnected) break;
                continue;
            }
            if (auto* e = std::get_if<E>(&*event); e != nullptr && wanted(*e)) return std::move(*e);
        }
        return std::nullopt;
    }

    // The simulator's own view of an account, read through its control endpoint rather than the
    // push stream.
    nlohmann::json account(const std::string& id = "10245671") const {
        return sim_.sim().control({{"cmd", "account"}, {"account", id}});
    }

    SimWithLogin sim_;
    std::shared_ptr<const model::BrokerHandle> handle_;
    std::optional<model::Receiver<model::BrokerEvent>> events_;
    std::thread stream_thread_;
};

// The returned pointer points into `orders` and is valid only while that event lives.
const model::Order* find_order(const model::event::Orders& orders, const std::string& id) {
    for (const auto& order : orders.orders)
        if (order.orderId == id) return &order;
    return nullptr;
}

const model::Position* find_position(const model::event::Positions& positions, const std::string& symbol) {
    for (const auto& position : positions.positions)
        if (position.symbol == symbol) return &position;
    return nullptr;
}

TEST_F(HandleTest, APlacedOrderIsPushedWorkingThenFilledAndMovesThePosition) {
    if (!connect()) return;
    EXPECT_EQ(handle_->broker_name(), "dxtrade");
    auto placed = handle_->place_order(model::KeyContext{"10245671"}, "AAPL", "BUY", 5, "LIMIT", 186.0, std::nullopt, "DAY", std::nullopt, std::nullopt);
    ASSERT_TRUE(placed) << placed.error().render();
    // The answer's orderId is a number, while pushed orders carry string ids, so it is converted
    // to compare.
    const auto id = std::to_string(nlohmann::json::parse(*placed).at("orderId").get<std::int64_t>());

    auto working = wait_for<model::event::Orders>([&](const auto& e) { return find_order(e, id) != nullptr; });
    ASSERT_TRUE(working);
    EXPECT_EQ(find_order(*working, id)->status, "WORKING");
    EXPECT_EQ(find_order(*working, id)->quantity, 5.0);
    EXPECT_EQ(find_order(*working, id)->limitPrice, 186.0);

    // Reaches this limit but not the 185 of the order that was already working.
    sim_.sim().control({{"cmd", "quote"}, {"symbol", "AAPL"}, {"bid", 185.9}, {"ask", 186.0}});
    auto filled = wait_for<model::event::Orders>([&](const auto& e) {
        const auto* order = find_order(e, id);
        return order != nullptr && order->status == "COMPLETED";
    });
    ASSERT_TRUE(filled);
    // The AAPL position carries only its instrument id; it is found by uid.
    auto positions = wait_for<model::event::Positions>([](const auto& e) {
        for (const auto& position : e.positions) {
            if (position.uid == "1732000001") return position.quantity == 105.0;
        }
        return false;
    });
    // 105.0 is the quantity the position is expected to reach once the 5 bought are filled.
    EXPECT_TRUE(positions);
}

TEST_F(HandleTest, CancelAndCloseArePushedBack) {
    if (!connect()) return;
    auto canceled = handle_->cancel_order("10245671", "5304");
    ASSERT_TRUE(canceled) << canceled.error().render();
    EXPECT_TRUE(wait_for<model::event::Orders>([](const auto& e) {
        const auto* order = find_order(e, "5304");
        return order != nullptr && order->status == "CANCELED";
    }));

    auto closed = handle_->close_position(model::KeyContext{"10245671"}, "1732000002", "TSLA");
    ASSERT_TRUE(closed) << closed.error().render();
    EXPECT_TRUE(wait_for<model::event::Positions>([](const auto& e) { return find_position(e, "TSLA") == nullptr; }));
    // The simulator's account must also lose TSLA, not only the pushed positions.
    EXPECT_TRUE(account()["positions"].dump().find("TSLA") == std::string::npos);

    auto unknown = handle_->cancel_order("10245671", "999999");
    ASSERT_FALSE(unknown);
    // An unknown order id gives a 404 that the error reports with its status.
    EXPECT_TRUE(unknown.error().render().starts_with("HTTP error: HTTP 404 from ")) << unknown.error().render();
}

TEST_F(HandleTest, SwitchingAccountsMovesLaterRequestsToTheNewAccount) {
    if (!connect()) return;
    ASSERT_TRUE(handle_->switch_account("10245672"));
    auto switched = wait_for<model::event::AccountSwitched>([](const auto&) { return true; });
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->account_id, "10245672");
    EXPECT_TRUE(account("10245672")["current"].get<bool>());

    ASSERT_TRUE(handle_->request_short_locate("MSFT", 100));
    // The short locate request must carry the new account id.
    EXPECT_EQ(sim_.requests_to("/api/shortlocate/issue?accountId=10245672&symbol=MSFT&quantity=100"), 1u);
    // A single ws-open record means the switch did not reopen the push stream.
    EXPECT_EQ(sim_.sim().record_of("ws-open").size(), 1u) << "the push stream is not restarted";
}

// Refused (403) or cut before any answer: the switch fails and the session
// stays on the account on screen.
void expect_switch_refused(const model::BrokerHandle& handle, const SimWithLogin& sim) {
    testing::internal::CaptureStderr();
    auto switched = handle.switch_account("10245672");
    (void)testing::internal::GetCapturedStderr();
    ASSERT_FALSE(switched);
    // The 403 and the dropped connection both give an Http-kind error.
    EXPECT_EQ(switched.error().kind(), model::ErrorKind::Http);
    // The next request must still use the original account 10245671.
    ASSERT_TRUE(handle.request_short_locate("MSFT", 100));
    EXPECT_EQ(sim.requests_to("/api/shortlocate/issue?accountId=10245671&symbol=MSFT&quantity=100"), 1u)
        << "a later request went to the refused account";
}

// A slow switch holds no lock across its request: the session's other
// requests (and the stream thread's session refresh, which reads the same
// cookie jar) go on while it waits for its answer.
TEST_F(HandleTest, ASlowSwitchLeavesTheCookieJarFreeForOtherRequests) {
    // The simulator holds the switch's answer for 3000 ms. The lambda holds its own copy of the
    // handle for the async task.
    if (!connect({"--delay-ms", "3000", "--delay-path", "/api/accounts/switch"})) return;
    auto switched = std::async(std::launch::async, [handle = handle_] { return handle->switch_account("10245672"); });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (sim_.requests_to("/api/accounts/switch?accountId=10245672") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // Waiting until the simulator has the switch request ensures the subscription below starts
    // while the switch is in flight.
    ASSERT_EQ(sim_.requests_to("/api/accounts/switch?accountId=10245672"), 1u);

    ASSERT_TRUE(handle_->subscribe_quotes({"AAPL"}));
    // A finished subscription with the switch still unanswered shows that the subscription did not
    // wait behind the switch.
    EXPECT_EQ(switched.wait_for(0s), std::future_status::timeout)
        << "the subscription waited for the switch's answer";
    ASSERT_TRUE(switched.get());
    ASSERT_TRUE(handle_->request_short_locate("MSFT", 100));
    EXPECT_EQ(sim_.requests_to("/api/shortlocate/issue?accountId=10245672&symbol=MSFT&quantity=100"), 1u)
        << "a request after the switch stayed on the old account";
}

TEST_F(HandleTest, AForbiddenSwitchFailsAndLaterRequestsStayOnTheOldAccount) {
    if (!connect({"--switch-forbidden"})) return;
    expect_switch_refused(*handle_, sim_);
}

TEST_F(HandleTest, ASwitchWithoutAnswerFailsAndLaterRequestsStayOnTheOldAccount) {
    if (!connect({"--switch-drop"})) return;
    expect_switch_refused(*handle_, sim_);
}

// An expired session answers with a redirect to the login page: no call may
// take that for success.
TEST_F(HandleTest, EveryRestCallFailsOnARedirect) {
    // Every path answers with a redirect; each call must fail with "302" in its error, and the
    // simulator's order count and current account must be unchanged afterwards.
    if (!connect({"--redirect-on", "*"})) return;
    struct Call {
        const char* name;
        std::function<model::Result<void>()> run;
    };
    // Discards success values so that calls with different result types fit one signature.
    const auto as_void = [](auto result) -> model::Result<void> {
        if (!result) return std::unexpected(result.error());
        return {};
    };
    const std::vector<Call> calls = {
        {"place", [&] { return as_void(handle_->place_order(model::KeyContext{"10245671"}, "AAPL", "BUY", 1, "LIMIT", 100.0, std::nullopt, "DAY",
                                                            std::nullopt, std::nullopt)); }},
        {"cancel", [&] { return as_void(handle_->cancel_order("10245671", "1")); }},
        {"close", [&] { return as_void(handle_->close_position(model::KeyContext{"10245671"}, "AAPL", "AAPL")); }},
        {"switch", [&] { return handle_->switch_account("10245672"); }},
        {"short locate", [&] { return handle_->request_short_locate("MSFT", 100); }},
        {"accept locate", [&] { return handle_->accept_short_locate("1"); }},
        {"decline locate", [&] { return handle_->decline_short_locate("1"); }},
    };
    const std::size_t orders_before = account()["orders"].size();
    testing::internal::CaptureStderr();
    for (const Call& call : calls) {
        const auto result = call.run();
        ASSERT_FALSE(result) << call.name << " looked done on a 302";
        EXPECT_THAT(result.error().render(), HasSubstr("302")) << call.name;
    }
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(account()["orders"].size(), orders_before) << "an order was placed behind the redirect";
    EXPECT_TRUE(account()["current"].get<bool>()) << "the switch was carried out";
}

TEST_F(HandleTest, ShortLocateIssueAcceptAndDeclineFollowThePushedStates) {
    // The simulator quotes an issued locate after 50 ms; the first locate is accepted and the
    // second declined.
    if (!connect({"--locate-quote-ms", "50"})) return;
    ASSERT_TRUE(handle_->request_short_locate("TSLA", 200));
    auto quoted = wait_for<model::event::ShortLocateUpdate>(
        [](const auto& e) { return e.request.status == model::ShortLocateStatus::Quoted; });
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->request.symbol, "TSLA");
    ASSERT_TRUE(handle_->accept_short_locate(quoted->request.id));
    EXPECT_TRUE(wait_for<model::event::ShortLocateUpdate>([&](const auto& e) {
        return e.request.id == quoted->request.id && e.request.status == model::ShortLocateStatus::Accepted;
    }));

    ASSERT_TRUE(handle_->request_short_locate("AAPL", 10));
    auto second = wait_for<model::event::ShortLocateUpdate>([&](const auto& e) {
        return e.request.symbol == "AAPL" && e.request.status == model::ShortLocateStatus::Quoted;
    });
    ASSERT_TRUE(second);
    ASSERT_TRUE(handle_->decline_short_locate(second->request.id));
    EXPECT_TRUE(wait_for<model::event::ShortLocateUpdate>([&](const auto& e) {
        return e.request.id == second->request.id && e.request.status == model::ShortLocateStatus::Declined;
    }));
    EXPECT_EQ(sim_.requests_to("/api/shortlocate/decline?accountId=10245671&locateId=" + second->request.id), 1u);
}

struct RefusalCase {
    const char* form;
    const char* issue_error;
};

TEST_F(HandleTest, ShortLocateRefusalsCarryTheServersText) {
    if (!connect()) return;
    // Four error forms from the simulator give two renderings: the first two prefix the rejection
    // text with "Short locate issue rejected:", the last two with "REJECTED:".
    const RefusalCase cases[] = {
        {"failed", "HTTP error: Short locate issue rejected: no borrow"},
        {"error", "HTTP error: Short locate issue rejected: no borrow"},
        {"http", "HTTP error: REJECTED: no borrow"},
        {"http-error", "HTTP error: REJECTED: no borrow"},
    };
    for (const auto& c : cases) {
        sim_.sim().control({{"cmd", "faults"}, {"set", {{"locateErrorForm", c.form}, {"locateReject", "no borrow"}}}});
        testing::internal::CaptureStderr();
        auto issued = handle_->request_short_locate("AAPL", 10);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(issued) << c.form;
        EXPECT_EQ(issued.error().render(), c.issue_error) << c.form;
        // Every attempt must also log the POST line and the cookie names under "[sls]".
        EXPECT_THAT(err, HasSubstr("] [sls] POST ")) << c.form;
        EXPECT_THAT(err, HasSubstr("] [sls] Cookie keys: [")) << c.form;
    }
    // A null locateReject clears the rejection; accepting an unknown id must still fail with a
    // "REJECTED: " text.
    sim_.sim().control({{"cmd", "faults"}, {"set", {{"locateErrorForm", "http"}, {"locateReject", nullptr}}}});
    testing::internal::CaptureStderr();
    auto unknown = handle_->accept_short_locate("no-such-locate");
    (void)testing::internal::GetCapturedStderr();
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().render().starts_with("HTTP error: REJECTED: ")) << unknown.error().render();

    // An HTML refusal has no rejection text: the client's description of the
    // status is shown, not the page.
    sim_.sim().control({{"cmd", "faults"}, {"set", {{"htmlOn", "/api/shortlocate/decline"}, {"htmlStatus", 403}}}});
    testing::internal::CaptureStderr();
    auto html = handle_->decline_short_locate("7001");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(html);
    EXPECT_TRUE(html.error().render().starts_with("HTTP error: Short locate decline failed: HTTP status 403"))
        << html.error().render();
    EXPECT_THAT(html.error().render(), ::testing::Not(HasSubstr("<")));
    EXPECT_THAT(err, HasSubstr("] [sls] HTTP 403 response body: <"));
}

TEST_F(HandleTest, OrderHistoryArrivesAsAnOrdersPush) {
    if (!connect()) return;
    const std::int64_t now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The window is the last seven days: 7 × 86,400,000 ms = 604,800,000 ms before now.
    ASSERT_TRUE(handle_->request_order_history(now_ms - 7 * 86'400'000LL, now_ms));
    auto orders = wait_for<model::event::Orders>([](const auto& e) { return find_order(e, "5101") != nullptr; });
    ASSERT_TRUE(orders);
    // Order 5101 comes from the history and 5304 is an order already in the list; both must be in
    // the same pushed event.
    EXPECT_TRUE(find_order(*orders, "5304") != nullptr) << "today's orders stay in the list";
}

TEST_F(HandleTest, SubscriptionsSendTheirBodiesAndQuotesFollow) {
    if (!connect()) return;
    ASSERT_TRUE(handle_->subscribe_quotes({"MSFT"}));
    ASSERT_TRUE(handle_->subscribe_depth({"MSFT"}, {}));
    ASSERT_TRUE(handle_->subscribe_timeandsale({}, {}));
    auto quote = wait_for<model::event::Quote>([](const auto& e) { return e.quote.symbol == "MSFT"; });
    ASSERT_TRUE(quote);
    EXPECT_TRUE(quote->quote.bid && quote->quote.ask && *quote->quote.bid < *quote->quote.ask);

    std::map<std::string, std::string> bodies;
    // Bodies are keyed by path, so a later PUT to the same path would overwrite an earlier one.
    for (const auto& request : sim_.sim().record_of("http"))
        if (request.value("method", "") == "PUT") bodies[request.value("path", "")] = request.value("body", "");
    EXPECT_EQ(bodies["/api/instruments/subscribeInstrumentSymbols"], R"({"instruments":["MSFT"]})");
    EXPECT_EQ(bodies["/api/marketdata"], R"({"symbolsToAdd":["MSFT"],"symbolsToRemove":[]})");
    // Depth asks for two model filters per symbol, and empty time-and-sale lists still send both
    // arrays.
    EXPECT_EQ(bodies["/api/marketdepth"],
              R"({"symbolsToAdd":[{"modelFilter":"ORDER","symbol":"MSFT"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"MSFT"}],"symbolsToRemove":[]})");
    EXPECT_EQ(bodies["/api/timeandsale"], R"({"symbolsToAdd":[],"symbolsToRemove":[]})");
}

TEST_F(HandleTest, SearchAndInfoEncodeTheirQueryValues) {
    if (!connect()) return;
    auto found = handle_->search_symbol("AAPL");
    ASSERT_TRUE(found) << found.error().render();
    ASSERT_FALSE(found->empty());
    EXPECT_EQ(found->front().name, "AAPL");

    // "&", "=" and space in the search text become %26, %3D and %20, so the fixed parameters after
    // it are not changed; the simulator finds nothing for the whole string.
    auto odd = handle_->search_symbol("AAPL&groupBy=X y");
    ASSERT_TRUE(odd) << odd.error().render();
    EXPECT_TRUE(odd->empty());
    EXPECT_EQ(sim_.requests_to("/api/suggest/multiasset?text=AAPL%26groupBy%3DX%20y&instrumentTypes=STOCK&"
                               "instrumentTypes=ETF&groupBy=NONE"),
              1u);

    auto info = handle_->get_instrument_info("MSFT");
    ASSERT_TRUE(info) << info.error().render();
    // Encoded, the second "symbol=MSFT" stays part of the value, so the lookup is for an unknown
    // symbol and gives a 404.
    auto unknown = handle_->get_instrument_info("NOPE&symbol=MSFT");
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().render().starts_with("HTTP error: HTTP 404 from ")) << unknown.error().render();
    EXPECT_EQ(sim_.requests_to("/api/instruments/info?symbol=NOPE%26symbol%3DMSFT&timezoneOffset=-300&withExDividends=true"),
              1u);
}

// A typed symbol or an id from the server must not add query parameters of
// its own: every such value is percent-encoded.
TEST_F(HandleTest, AccountAndShortLocateQueryValuesAreEncoded) {
    if (!connect()) return;
    testing::internal::CaptureStderr();
    // Encoding also covers "#" (%23 below), which unencoded would start a fragment and cut off the
    // rest of the query.
    EXPECT_FALSE(handle_->switch_account("1 0&x=y"));  // unknown to the server: refused
    (void)handle_->request_short_locate("MS FT&q=1", 5);
    (void)handle_->accept_short_locate("7&a=b");
    (void)handle_->decline_short_locate("8#c");
    (void)testing::internal::GetCapturedStderr();
    // The refused switch reached the server with its whole value encoded.
    EXPECT_EQ(sim_.requests_to("/api/accounts/switch?accountId=1%200%26x%3Dy"), 1u);
    // The refused switch leaves the session on its account.
    const std::string account = "accountId=10245671";
    EXPECT_EQ(sim_.requests_to("/api/shortlocate/issue?" + account + "&symbol=MS%20FT%26q%3D1&quantity=5"), 1u);
    EXPECT_EQ(sim_.requests_to("/api/shortlocate/accept?" + account + "&shortLocateOrderId=7%26a%3Db"), 1u);
    EXPECT_EQ(sim_.requests_to("/api/shortlocate/decline?" + account + "&locateId=8%23c"), 1u);
}

}  // namespace
}  // namespace kelvaro::push_test
