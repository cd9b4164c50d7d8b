/*
 * Tests the push stream thread against the simulator. Each test opens a push connection with a
 * short handshake, starts the streamer, and reads what it sends through a receiver. Meanwhile the
 * test drives the simulator with control commands and reads back what the simulator recorded: HTTP
 * requests, websocket frames and closes. RunningStream drops the receiver and then joins the
 * thread when a test ends, and collect polls the receiver until a condition, a time limit or a
 * disconnect. Timings are shrunk so keepalives, refreshes, pings and staleness all happen within
 * about a second, and several tests capture standard error to check the stream's log lines.
 */
#include "dxtrade/push/streamer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "dxtrade/push/handshake.hpp"
#include "push/dxtrade_sim.hpp"

namespace kelvaro::push_test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Returns the same handshake values that quick_session_timings sets, so the stream tests open
// connections as fast as the login tests do.
dxtrade::HandshakeTimings quick_handshake() {
    return dxtrade::HandshakeTimings{.collect = 3s, .settle = 200ms, .read_timeout = 100ms, .connect_timeout = 5s};
}

// Reads block at most 100 ms, a keepalive goes out every 300 ms, and refreshes come every 800 ms
// with the first one 300 ms early. The first refresh is therefore expected at 800 - 300 = 500 ms,
// which the silence test relies on.
dxtrade::StreamTimings quick_stream() {
    return dxtrade::StreamTimings{
        .read_timeout = 100ms, .keepalive_every = 300ms, .refresh_every = 800ms, .first_refresh_early = 300ms};
}

// The fixed token and tracking id come back in the recorded refresh headers where tests compare
// them. The jar is shared so a test can read cookies the refresh merged into it. base_url need not
// be the simulator: the failure test points it at unreachable or failing targets.
dxtrade::SessionRefresher refresher_for(const std::string& base_url, std::shared_ptr<dxtrade::SharedCookieJar> jar) {
    return dxtrade::SessionRefresher{.base_url = base_url,
                                     .csrf_token = "csrf-123",
                                     .tracking_id = "tracking-456",
                                     .cookie_jar = std::move(jar),
                                     .current_account = std::make_shared<dxtrade::SharedAccount>()};
}

// A started stream whose thread is joined when the test ends: the receiver
// goes first, so the thread ends at its next send (within one read time-out).
struct RunningStream {
    model::StreamStart started;
    // A reference into started, so it must stay declared after started for member initialisation
    // to see a constructed object.
    model::Receiver<model::BrokerEvent>& events = started.events;

    explicit RunningStream(model::StreamStart start) : started(std::move(start)) {}
    // Copying is deleted because events refers into this object's own started; a copy would alias
    // the original's receiver.
    RunningStream(const RunningStream&) = delete;
    RunningStream& operator=(const RunningStream&) = delete;
    // The inner block moves the receiver into a temporary that dies at its closing brace, so the
    // receiver is gone before join. Joining first would wait on a thread that still has someone to
    // send to.
    ~RunningStream() {
        { auto gone = std::move(started.events); }
        if (started.thread.joinable()) started.thread.join();
    }
};

// Starts the stream on a freshly opened push connection to `sim`.
model::StreamStart start_stream(const DxTradeSim& sim, std::optional<dxtrade::SessionRefresher> refresher,
                                dxtrade::StreamTimings timings = quick_stream()) {
    auto opened = dxtrade::handshake(sim.base_url(), "", quick_handshake());
    // Failures throw, so the test stops with the rendered error instead of running on without a
    // stream.
    if (!opened) throw std::runtime_error(opened.error().render());
    dxtrade::DxTradeStreamer streamer(std::move(opened->connection), std::move(refresher), timings);
    // start consumes the streamer; the connection moved into it now belongs to the thread, and the
    // returned StreamStart holds that thread and the receiver.
    auto started = std::move(streamer).start();
    if (!started) throw std::runtime_error(started.error().render());
    return std::move(*started);
}

// Collects events until `done` says so or the limit passes.
template <class Done>
std::vector<model::BrokerEvent> collect(model::Receiver<model::BrokerEvent>& events, Done done,
                                        std::chrono::milliseconds limit = 5s) {
    std::vector<model::BrokerEvent> got;
    const auto until = std::chrono::steady_clock::now() + limit;
    // done is checked before each receive, so a condition already true on an empty list returns
    // nothing. A never-true condition turns this into timed sampling for the whole limit, e.g.
    // 1400 ms of events.
    while (std::chrono::steady_clock::now() < until && !done(got)) {
        if (auto event = events.try_recv()) {
            got.push_back(std::move(*event));
        } else if (event.error() == model::TryRecvError::Disconnected) {
            break;
        } else {
            // Nothing queued yet: a 5 ms sleep keeps the loop from spinning at full speed.
            std::this_thread::sleep_for(5ms);
        }
    }
    return got;
}

// Counts the events holding one variant alternative, such as Heartbeat or LinkState.
template <class Kind>
std::size_t count_of(const std::vector<model::BrokerEvent>& events) {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(),
                                                  [](const auto& e) { return std::holds_alternative<Kind>(e); }));
}

// Returns true only once try_recv reports Disconnected within the limit. Events still queued are
// read and dropped on the way, so a backlog before the close does not make it fail.
bool disconnected(model::Receiver<model::BrokerEvent>& events, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        auto event = events.try_recv();
        if (!event && event.error() == model::TryRecvError::Disconnected) return true;
        if (!event) std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(PushStream, PushedFramesBecomeEventsInOrder) {
    const DxTradeSim sim;
    RunningStream started(start_stream(sim, std::nullopt));
    // One pushed frame carries both messages, so their order inside the frame is the order the
    // events must keep.
    sim.control({{"cmd", "push"},
                 {"raw", "5|x|{\"type\":\"QUOTE\",\"body\":[{\"symbol\":\"AAA\",\"bid\":1.5,\"ask\":1.6},"
                         "{\"symbol\":\"BBB\",\"bid\":2.5}]}|{\"type\":\"ACCOUNT_SWITCHED\",\"body\":{\"accountId\":\"7\"}}"}});
    // The account switch comes last in the frame, so once it is seen both quotes before it must
    // already be in the list.
    auto events = collect(started.events, [](const auto& got) { return count_of<model::event::AccountSwitched>(got) > 0; });

    std::vector<std::string> symbols;
    for (const auto& event : events)
        if (const auto* quote = std::get_if<model::event::Quote>(&event)) symbols.push_back(quote->quote.symbol);
    EXPECT_THAT(symbols, ElementsAre("AAA", "BBB"));
    ASSERT_EQ(count_of<model::event::AccountSwitched>(events), 1u);
    // collect stops right after pushing the switch, so back() is that event and no later heartbeat
    // can displace it.
    EXPECT_EQ(std::get<model::event::AccountSwitched>(events.back()).account_id, "7");
}

TEST(PushStream, SilenceGivesHeartbeatsKeepAlivesAndSessionRefreshes) {
    const DxTradeSim sim;
    auto jar = std::make_shared<dxtrade::SharedCookieJar>();
    // The jar is seeded with OLD=1 so the refresh's Cookie header can be checked, and so the test
    // can see that merging the reply keeps older cookies.
    jar->jar.merge_from_response({{"Set-Cookie", "OLD=1"}});
    RunningStream started(start_stream(sim, refresher_for(sim.base_url(), jar)));

    testing::internal::CaptureStderr();
    // 1400 ms with no pushes: keepalives at 300 ms intervals give 4 in that span (300, 600, 900,
    // 1200), which the bounds of 2 to 5 allow for with scheduling slack; refreshes at about 500
    // and 1300 ms give 1 or 2.
    auto events = collect(started.events, [](const auto&) { return false; }, 1400ms);
    const std::string err = testing::internal::GetCapturedStderr();

    // Heartbeats are the only events that arrive while the server is quiet; at least 5 in 1.4 s
    // shows the thread kept producing them.
    EXPECT_GE(count_of<model::event::Heartbeat>(events), 5u);
    std::size_t keepalives = 0;
    for (const auto& frame : sim.record_of("ws"))
        if (frame.value("opcode", "") == "text" && frame.value("data", "") == "X") ++keepalives;
    EXPECT_GE(keepalives, 2u);
    EXPECT_LE(keepalives, 5u);

    std::vector<nlohmann::json> refreshes;
    for (const auto& request : sim.record_of("http"))
        if (request.value("path", "") == "/api/users/settings") refreshes.push_back(request);
    ASSERT_GE(refreshes.size(), 1u) << "first refresh after 500 ms";
    ASSERT_LE(refreshes.size(), 2u);
    const auto& refresh = refreshes.front();
    EXPECT_EQ(refresh["method"], "GET");
    EXPECT_THAT(header_names(refresh),
                testing::IsSupersetOf({"Accept", "X-Requested-With", "X-CSRF-Token", "X-Atmosphere-tracking-id",
                                       "Cookie", "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site"}));
    EXPECT_EQ(header_value(refresh, "X-CSRF-Token"), "csrf-123");
    EXPECT_EQ(header_value(refresh, "X-Atmosphere-tracking-id"), "tracking-456");
    EXPECT_EQ(header_value(refresh, "Cookie"), "OLD=1");
    EXPECT_THAT(header_value(refresh, "User-Agent"), HasSubstr("Chrome/133.0.0.0"));

    // The log line reports how many Set-Cookie headers of the simulator's reply went into the jar;
    // the jar then holds JSESSIONID beside the seeded cookie.
    EXPECT_THAT(err, HasSubstr("[ws] HTTP session refresh: 2 Set-Cookie headers merged"));
    // The stream thread is still running and may write to the jar, so reading it takes the jar's
    // mutex.
    const std::lock_guard lock(jar->mutex);
    EXPECT_THAT(jar->jar.to_header_string(), HasSubstr("JSESSIONID="));
    EXPECT_THAT(jar->jar.to_header_string(), HasSubstr("OLD=1"));
}

TEST(PushStream, RefreshHeadersGoOutInTheirOrder) {
    const DxTradeSim sim;
    // Keepalives are pushed out to 10 s so none interleave, and first_refresh_early equal to
    // refresh_every puts the first refresh right at the start, then one every 200 ms within the
    // 400 ms sampled.
    RunningStream started(
        start_stream(sim, refresher_for(sim.base_url(), std::make_shared<dxtrade::SharedCookieJar>()),
                     dxtrade::StreamTimings{
                         .read_timeout = 50ms, .keepalive_every = 10s, .refresh_every = 200ms, .first_refresh_early = 200ms}));
    testing::internal::CaptureStderr();
    collect(started.events, [](const auto&) { return false; }, 400ms);
    (void)testing::internal::GetCapturedStderr();
    // Each match overwrites refresh, so the last recorded refresh is the one checked.
    nlohmann::json refresh;
    for (const auto& request : sim.record_of("http"))
        if (request.value("path", "") == "/api/users/settings") refresh = request;
    // A null value means no refresh reached the simulator in 400 ms.
    ASSERT_FALSE(refresh.is_null());
    auto names = header_names(refresh);
    // Host, User-Agent and the client's own transfer headers aside, the
    // session headers keep their order.
    std::erase_if(names, [](const std::string& name) {
        // These headers are added outside the session header set, so they are removed before the
        // order is compared.
        return name == "Host" || name == "User-Agent" || name == "Accept-Encoding";
    });
    EXPECT_THAT(names, ElementsAre("Accept", "X-Requested-With", "X-CSRF-Token", "X-Atmosphere-tracking-id", "Cookie",
                                   "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site"));
}

TEST(PushStream, RefreshFailuresAreLoggedAndTheStreamGoesOn) {
    const DxTradeSim sim;
    // A second simulator only serves as a redirecting refresh target; the stream itself still
    // connects to sim.
    const DxTradeSim redirecting({"--redirect-on", "/api/users/settings"});
    struct Case {
        std::string base_url;
        std::string expected;
    };
    // Port 1 on loopback gives a connection error, a missing path gives 404, and the redirecting
    // simulator gives 302. Every case must log FAILED with no cookie update.
    const std::vector<Case> cases{
        {"http://127.0.0.1:1", "[ws] HTTP session refresh FAILED: "},
        {sim.base_url() + "/missing", "[ws] HTTP session refresh FAILED: HTTP 404 (cookies updated: false)"},
        // An expired session redirects to the login page: no success either.
        {redirecting.base_url(), "[ws] HTTP session refresh FAILED: HTTP 302 (cookies updated: false)"},
    };
    for (const auto& c : cases) {
        // Each case gets its own stream, whose thread is joined at the end of the loop body before
        // the next case starts capturing stderr.
        RunningStream started(
            start_stream(sim, refresher_for(c.base_url, std::make_shared<dxtrade::SharedCookieJar>()),
                         dxtrade::StreamTimings{
                             .read_timeout = 50ms, .keepalive_every = 10s, .refresh_every = 200ms, .first_refresh_early = 200ms}));
        testing::internal::CaptureStderr();
        auto events = collect(started.events, [](const auto&) { return false; }, 500ms);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr(c.expected)) << c.base_url;
        // Only the connection case has no HTTP status, so only that case carries the
        // connection/timeout marker.
        if (c.base_url.ends_with(":1")) {
            EXPECT_THAT(err, HasSubstr("(connection/timeout error)"));
        }
        // At least 3 heartbeats in 500 ms show the thread kept reading after its failed refreshes.
        EXPECT_GE(count_of<model::event::Heartbeat>(events), 3u) << "the stream goes on";
    }
}

TEST(PushStream, WithoutRefresherNoHttpTrafficComesFromTheThread) {
    const DxTradeSim sim;
    // refresh_every of 100 ms would give several refreshes in 400 ms if a refresher existed, so an
    // unchanged HTTP count shows that none run without one.
    RunningStream started(start_stream(sim, std::nullopt,
                                       dxtrade::StreamTimings{.read_timeout = 50ms,
                                                              .keepalive_every = 10s,
                                                              .refresh_every = 100ms,
                                                              .first_refresh_early = 100ms}));
    // Counted after the handshake so its own requests do not enter the comparison.
    const auto before = sim.record_of("http").size();
    collect(started.events, [](const auto&) { return false; }, 400ms);
    EXPECT_EQ(sim.record_of("http").size(), before);
}

struct EndingCase {
    std::string name;
    // Passed unchanged as the mode of the simulator's close command.
    std::string close_mode;
    std::string expected_line;
};

// Every ending is reported as a lost link, with its reason, before the
// channel closes.
TEST(PushStream, ServerCloseAndStreamErrorEndTheThreadWithTheirLineAndALostLink) {
    // A close frame has a fixed full line; dropped and reset connections carry varying error text,
    // so only the prefix is compared.
    const std::vector<EndingCase> cases{
        {"close frame", "frame", "[ws] Server sent Close frame \u2014 stream ending\n"},
        {"dropped connection", "drop", "[ws] Stream error (closing): "},
        {"reset connection", "reset", "[ws] Stream error (closing): "},
    };
    for (const auto& c : cases) {
        const DxTradeSim sim;
        // No RunningStream here, because the test joins the thread itself and still reads the
        // receiver after the join.
        auto started = start_stream(sim, std::nullopt);
        testing::internal::CaptureStderr();
        // The clock starts before the close command, so seen_after covers the close plus the time
        // until LinkState arrives.
        const auto closed_at = std::chrono::steady_clock::now();
        sim.control({{"cmd", "close"}, {"mode", c.close_mode}});
        auto events = collect(started.events, [](const auto& got) { return count_of<model::event::LinkState>(got) > 0; }, 2s);
        const auto seen_after = std::chrono::steady_clock::now() - closed_at;
        // Joining before ending the capture keeps every line the thread writes on its way out in
        // err.
        started.thread.join();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr(c.expected_line)) << c.name;
        ASSERT_EQ(count_of<model::event::LinkState>(events), 1u) << c.name;
        const auto& link = std::get<model::event::LinkState>(events.back());
        EXPECT_EQ(link.status, model::event::LinkStatus::Lost) << c.name;
        EXPECT_FALSE(link.reason.empty()) << c.name;
        EXPECT_LT(seen_after, 2s) << c.name;
        // After Lost the thread ends and its sender goes with it, so the receiver must now report
        // a disconnect.
        EXPECT_TRUE(disconnected(started.events, 1s)) << c.name;
    }
}

// A server that sends nothing and answers no ping: stale once nothing came
// for stale_after, live again at the first frame after the silence.
TEST(PushStream, ASilentServerMakesTheLinkStaleUntilItSpeaksAgain) {
    const DxTradeSim sim({"--ping-ms", "0"});
    // Pings go out every 100 ms and staleness comes after 600 ms without a frame; the refresh is
    // pushed far out of the test window.
    RunningStream started(start_stream(
        sim, std::nullopt,
        dxtrade::StreamTimings{.read_timeout = 100ms, .keepalive_every = 10s, .refresh_every = 100s,
                               .first_refresh_early = 0s, .ping_every = 100ms, .stale_after = 600ms}));
    // Pongs to our pings keep a quiet server live.
    auto quiet = collect(started.events, [](const auto&) { return false; }, 1200ms);
    // 1200 ms is twice stale_after, so the link stays Live only because pongs keep arriving.
    EXPECT_EQ(count_of<model::event::LinkState>(quiet), 0u) << "a server that answers pings is not stale";

    // While silenced the server answers nothing, so a Stale event should follow about 600 ms
    // later; 3 s leaves room.
    sim.control({{"cmd", "silence"}, {"on", true}});
    auto silent = collect(started.events, [](const auto& got) { return count_of<model::event::LinkState>(got) > 0; }, 3s);
    ASSERT_EQ(count_of<model::event::LinkState>(silent), 1u) << "no Stale while the server was silent";
    EXPECT_EQ(std::get<model::event::LinkState>(silent.back()).status, model::event::LinkStatus::Stale);

    // Once the silence is lifted, the first frame that arrives should bring back Live.
    sim.control({{"cmd", "silence"}, {"on", false}});
    auto back = collect(started.events, [](const auto& got) { return count_of<model::event::LinkState>(got) > 0; }, 3s);
    ASSERT_EQ(count_of<model::event::LinkState>(back), 1u) << "no Live once the server spoke again";
    EXPECT_EQ(std::get<model::event::LinkState>(back.back()).status, model::event::LinkStatus::Live);
}

TEST(PushStream, ADroppedReceiverEndsTheThreadWithinOneReadTimeout) {
    const DxTradeSim sim;
    // Keepalive and refresh are far out, so only the 100 ms read timeout wakes the thread to
    // notice the missing receiver.
    auto started = start_stream(sim, std::nullopt,
                                dxtrade::StreamTimings{.read_timeout = 100ms,
                                                       .keepalive_every = 10s,
                                                       .refresh_every = 100s,
                                                       .first_refresh_early = 0s});
    { auto gone = std::move(started.events); }
    const auto dropped = std::chrono::steady_clock::now();
    started.thread.join();
    // 2 s is far above the 100 ms read timeout, leaving room for loaded machines.
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, 2s);
    // The thread closed the connection on its way out.
    bool closed = false;
    // The simulator may record the close only after join returns, so the record is polled for up
    // to 50 × 20 ms = 1 s.
    for (int attempt = 0; attempt < 50 && !closed; ++attempt) {
        closed = !sim.record_of("ws-close").empty();
        if (!closed) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(closed);
}

// Pings produce no event, so without a check of the receiver on every turn
// a server that pings more often than the read time-out would keep the
// thread (and the session refresh) running after a disconnect forever.
TEST(PushStream, ADroppedReceiverEndsTheThreadAlsoWhileTheServerKeepsPinging) {
    // Held in an optional so the test can destroy the simulator early to free a stuck thread.
    std::optional<DxTradeSim> sim(std::in_place, std::vector<std::string>{"--ping-ms", "50"});
    // A 5 s read timeout combined with 50 ms server pings means a read timeout never ends the
    // thread; only a check of the receiver on each turn can end it within the 3 s wait.
    auto started = start_stream(*sim, std::nullopt,
                                dxtrade::StreamTimings{.read_timeout = 5s,
                                                       .keepalive_every = 100s,
                                                       .refresh_every = 100s,
                                                       .first_refresh_early = 0s});
    std::this_thread::sleep_for(200ms);  // a few pings arrive while the front end listens
    { auto gone = std::move(started.events); }
    // Joining on another thread lets the wait be bounded at 3 s.
    auto joined = std::async(std::launch::async, [&] { started.thread.join(); });
    const bool ended = joined.wait_for(3s) == std::future_status::ready;
    // Without this, a thread that never ended would block joined.wait() below and hang the whole
    // test binary.
    if (!ended) sim.reset();  // the simulator's close frame frees the thread
    // Waiting in both branches leaves started.thread joined; destroying a joinable std::thread
    // calls std::terminate.
    joined.wait();
    EXPECT_TRUE(ended) << "the stream thread kept running after its receiver was gone";
}

TEST(PushStream, AFrameWithOnlyATrackingIdGivesNoEvents) {
    const DxTradeSim sim;
    RunningStream started(start_stream(sim, std::nullopt));
    // Per the test name, this frame carries only a tracking id, and the next push is an ordinary
    // account switch used as the end marker.
    sim.control({{"cmd", "push"}, {"raw", "36|0f3c5a8e-1d2b-4c6f-9a7e-8b1c2d3e4f50|"}});
    sim.control({{"cmd", "push"}, {"raw", "{\"type\":\"ACCOUNT_SWITCHED\",\"body\":{\"accountId\":\"9\"}}"}});
    auto events = collect(started.events, [](const auto& got) { return count_of<model::event::AccountSwitched>(got) > 0; });
    // Heartbeats can arrive at any time, so they are removed before the count; exactly one event
    // must remain.
    std::erase_if(events, [](const auto& e) { return std::holds_alternative<model::event::Heartbeat>(e); });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<model::event::AccountSwitched>(events.front()));
}

}  // namespace
}  // namespace kelvaro::push_test
