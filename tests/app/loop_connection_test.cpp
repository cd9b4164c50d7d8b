// Connecting and disconnecting: the connect thread, every kind of connect
// result, and disconnecting while connected or while a connect runs.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <stdexcept>

#include "app/frame_steps.hpp"
#include "app/main_keys.hpp"
#include "journal/order_logger.hpp"
#include "scripted_broker.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using ::testing::Return;

// A loopback port with nothing listening: bound once, then released.
int closed_port() {
    // The socket is bound with the zero port left by value-initialising `address`, so the kernel
    // picks a free port; `getsockname` then reads that choice back into the same `address`.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    // Both calls share `raw` and `length`, so `getsockname` overwrites the zero port with the one
    // assigned. The `&&` skips `getsockname` when `bind` fails.
    const bool bound = ::bind(fd, raw, length) == 0 && ::getsockname(fd, raw, &length) == 0;
    ::close(fd);
    // The descriptor is closed before the check, so it is released on both paths. Once closed,
    // nothing listens on the port, and a connect to it is refused.
    if (!bound) throw std::runtime_error("bind failed");
    // `sin_port` is stored in network byte order, hence `ntohs` before returning it as a plain
    // number.
    return ntohs(address.sin_port);
}

// Each test gets a temporary HOME, a `ThreadsEnd` and a fresh App. Members are built in
// declaration order and destroyed in reverse, so `app` goes before `threads_end` and `home`.
class Connecting : public ::testing::Test {
protected:
    // Puts the scripted connection in the table and presses "c".
    void connect_with(const ScriptedConnection& connection) {
        // Only the DxTrade entry of the connect table is replaced; the other entries stay as they
        // were.
        app.connectors[config::BrokerType::DxTrade] = connection.function();
        start_connect(app);
        // `connecting` is set as soon as the attempt starts, before any result, so checking it
        // here proves the attempt began.
        ASSERT_TRUE(app.connecting);
        wait_for_connect(app);
        // After `wait_for_connect` has taken the result, `connect_rx` is empty. If it is still
        // set, the wait ended without a result.
        ASSERT_FALSE(app.connect_rx) << "no connect result in time";
    }

    TempHome home;  // the journal a successful connect starts lives below HOME
    ThreadsEnd threads_end;
    App app;
};

TEST_F(Connecting, StartingShowsTheBrokerLabelAndRefusesASecondAttempt) {
    // Each broker type gets its own App, so the first press sees no attempt running. The second
    // press, made while connecting, is refused with the already-connected text.
    for (auto [type, status] : {std::pair{config::BrokerType::DxTrade, "Connecting to dxTrade…"},
                                std::pair{config::BrokerType::Ibkr, "Connecting to IBKR…"}}) {
        App fresh;
        fresh.config.broker.broker_type = type;
        normal_key(fresh, ch(U'c'));
        EXPECT_EQ(fresh.status_message, status);
        EXPECT_TRUE(fresh.connecting);
        // `connect_rx` holds the receiving end of the attempt's result channel while it runs.
        EXPECT_TRUE(fresh.connect_rx);
        normal_key(fresh, ch(U'c'));
        EXPECT_EQ(fresh.status_message, "Already connected — press d to disconnect");
        // Waiting lets the connect thread finish before `fresh` is destroyed at the end of the
        // loop body.
        wait_for_connect(fresh);
    }
}

TEST_F(Connecting, BrokerTypesWithoutAnAdapterAnswerWithAConnectionFailure) {
    DebugLogCapture log;
    for (auto [type, status] :
         {std::pair{config::BrokerType::DxTrade, "Connection failed: config error: no dxTrade adapter in this build"},
          std::pair{config::BrokerType::Ibkr, "Connection failed: config error: no IBKR adapter in this build"}}) {
        App fresh;
        // Clearing the table leaves no connector for either type, so the attempt ends with a
        // config error instead of reaching a broker.
        fresh.connectors = {};
        fresh.config.broker.broker_type = type;
        start_connect(fresh);
        wait_for_connect(fresh);
        EXPECT_EQ(fresh.status_message, status);
        EXPECT_FALSE(fresh.connecting);
        EXPECT_FALSE(fresh.connected());
    }
    // The debug log gets the same error text with a lower-case prefix, one line per attempt, in
    // loop order.
    EXPECT_EQ(log.text(),
              "connection failed: config error: no dxTrade adapter in this build\n"
              "connection failed: config error: no IBKR adapter in this build\n");
}

TEST_F(Connecting, TheBuiltInTableHasBothAdapters) {
    const auto table = default_connect_table();
    ASSERT_TRUE(table.contains(config::BrokerType::DxTrade));
    ASSERT_TRUE(table.contains(config::BrokerType::Ibkr));
    // The IBKR entry is the adapter itself: with nothing listening at the
    // gateway address it reports the refused connection.
    config::Config unreachable;
    unreachable.broker.broker_type = config::BrokerType::Ibkr;
    // `closed_port` gives a loopback port with no listener, so the real IBKR adapter gets a
    // refusal at once rather than waiting on an unreachable host.
    const std::string address = "127.0.0.1:" + std::to_string(closed_port());
    unreachable.broker.gateway_address = address;
    // The function found by `connector_for` is called directly on this thread, without
    // `start_connect`, so its error can be inspected as returned.
    auto ibkr = connector_for(table, config::BrokerType::Ibkr)(unreachable);
    ASSERT_FALSE(ibkr.has_value());
    EXPECT_THAT(ibkr.error().render(),
                ::testing::StartsWith("config error: Failed to connect to TWS/Gateway at " + address));
    EXPECT_THAT(ibkr.error().render(), ::testing::HasSubstr("Connection refused"));
}

TEST_F(Connecting, AConnectErrorIsShownAndLogged) {
    DebugLogCapture log;
    ScriptedConnection connection;
    // `Error::login` renders as "login failed: " plus its text, and the status line puts
    // "Connection failed: " in front.
    connection.connect_error = model::Error::login("bad password");
    connect_with(connection);
    EXPECT_EQ(app.status_message, "Connection failed: login failed: bad password");
    EXPECT_FALSE(app.connecting);
    EXPECT_FALSE(app.connected());
    // A failed connect starts no journal, unlike a session that connected but whose stream then
    // failed.
    EXPECT_FALSE(app.order_logger);
    EXPECT_EQ(log.text(), "connection failed: login failed: bad password\n");
}

TEST_F(Connecting, AThreadThatEndsWithoutAResultDied) {
    // The connector throws instead of returning, so the thread ends without sending a result and
    // the App sees its result channel close empty.
    app.connectors[config::BrokerType::DxTrade] = [](const config::Config&) -> ConnectResult {
        throw std::runtime_error("adapter bug");
    };
    start_connect(app);
    wait_for_connect(app);
    EXPECT_EQ(app.status_message, "Connection thread died");
    EXPECT_FALSE(app.connecting);
    EXPECT_FALSE(app.connect_rx);
}

TEST_F(Connecting, ASessionWhoseStreamStartsIsConnected) {
    DebugLogCapture log;
    ScriptedConnection connection;
    connection.initial_state.accounts = {account("A1", true)};
    connection.initial_state.current_account = account("A1", true);
    // `broker_name` comes from the mock, so the status text, `app.broker_name` and the log line
    // all follow what it returns, here "ibkr".
    ON_CALL(*connection.broker, broker_name()).WillByDefault(Return("ibkr"));
    connect_with(connection);
    EXPECT_EQ(app.status_message, "Connected to ibkr");
    EXPECT_EQ(app.broker_name, "ibkr");
    // The App holds the same broker pointer the session returned.
    EXPECT_EQ(app.handle, connection.broker);
    EXPECT_TRUE(app.event_rx);
    EXPECT_FALSE(app.connecting);
    EXPECT_EQ(app.state.current_account_id(), "A1");
    EXPECT_TRUE(app.order_logger);
    EXPECT_EQ(log.text(), "connected to ibkr\n");

    // The events of the stream reach the state.
    ASSERT_TRUE(connection.events->send(model::event::Positions{"A1", {position("AAPL", 5.0)}}));
    drain_events(app);
    ASSERT_EQ(app.state.positions.size(), 1u);

    // A second start while connected leaves the session alone and only sets the refusal text.
    start_connect(app);
    EXPECT_EQ(app.status_message, "Already connected — press d to disconnect");
}

TEST_F(Connecting, AStreamThatFailsLeavesTheSessionStateOnAnUnconnectedScreen) {
    DebugLogCapture log;
    ScriptedConnection connection;
    connection.initial_state.accounts = {account("A1", true)};
    connection.initial_state.orders = {order("o1", "AAPL", "WORKING", "t")};
    // The session itself is built, but its event stream fails to start; the initial accounts and
    // orders are still taken into the state.
    connection.stream_error = model::Error::websocket("refused");
    connect_with(connection);
    EXPECT_EQ(app.status_message, "Stream failed: WebSocket error: refused");
    EXPECT_FALSE(app.connected());
    EXPECT_FALSE(app.connecting);
    EXPECT_FALSE(app.event_rx);
    EXPECT_EQ(app.state.accounts.size(), 1u);
    EXPECT_EQ(app.state.orders.size(), 1u);
    EXPECT_TRUE(app.order_logger);  // every session starts a journal
    EXPECT_EQ(log.text(), "stream failed: WebSocket error: refused\n");

    start_connect(app);  // disconnected: a new attempt may start
    EXPECT_TRUE(app.connecting);
    // The new attempt uses the same scripted connection; waiting lets its thread end before the
    // fixture is torn down.
    wait_for_connect(app);
}

TEST_F(Connecting, DisconnectingWhileConnectingDiscardsTheLateResult) {
    // The connector blocks on `released` until the test sets it, so `do_disconnect` runs while the
    // attempt is still in flight.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Shared by every copy of the connect function, so that once the thread
    // has taken it, the session it builds holds the only reference.
    auto slot = std::make_shared<std::shared_ptr<Broker>>(std::make_shared<Broker>());
    // `watch` observes the broker without owning it. It expires only when the last owner, the
    // session built by the late attempt, lets go.
    std::weak_ptr<Broker> watch = *slot;
    app.connectors[config::BrokerType::DxTrade] = [released, slot](const config::Config&) -> ConnectResult {
        released.wait();
        // Exchanging empties the shared slot, so from here on the returned session owns the only
        // reference to the broker.
        std::shared_ptr<Broker> handle = std::exchange(*slot, nullptr);
        return model::BrokerSession{{}, handle, nullptr};
    };
    start_connect(app);
    // Disconnecting during the attempt drops `connect_rx`, so the thread's later send of its
    // result has no receiver.
    do_disconnect(app);
    EXPECT_EQ(app.status_message, "Disconnected");
    EXPECT_FALSE(app.connecting);
    EXPECT_FALSE(app.connect_rx);

    release.set_value();
    // The thread drops its result (and with it the only handle) once its send fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop polls in 1 ms steps for up to ten seconds for the thread to release the broker.
    while (!watch.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(watch.expired());
    // A frame after the late result must not bring the session back; status and connection stay as
    // the disconnect left them.
    prepare_frame(app);
    EXPECT_EQ(app.status_message, "Disconnected");
    EXPECT_FALSE(app.connected());
}

TEST_F(Connecting, DisconnectEndsTheSessionAndResetsTheScreen) {
    DebugLogCapture log;
    ScriptedConnection connection;
    connect_with(connection);
    // A journal channel built here replaces the session's logger, so the test can read what the
    // logger sends when the session ends.
    auto [journal_tx, journal_rx] = model::make_channel<journal::LogEvent>();
    app.order_logger.emplace(journal::OrderLogger(std::move(journal_tx)));
    app.state.positions = {position("AAPL", 1.0)};
    app.state.orders = {order("o1", "AAPL", "WORKING", "t")};
    // `session_orders` is filled from `state.orders`, so the test can see disconnect empty it as
    // well.
    app.sync_session_orders();
    // Both tables get non-default values, so comparing them with a default `TableState` afterwards
    // proves they were reset.
    app.positions_table = {1, 4};
    app.orders_table = {0, 2};
    app.order_entry.symbol = "AAPL";
    app.active_symbol = "AAPL";
    app.mode = Mode::AccountPicker;

    // The broker's `disconnect` must be called exactly once by `do_disconnect`.
    EXPECT_CALL(*connection.broker, disconnect()).Times(1);
    do_disconnect(app);
    EXPECT_EQ(app.status_message, "Disconnected");
    EXPECT_FALSE(app.handle);
    EXPECT_FALSE(app.order_logger);
    EXPECT_FALSE(app.event_rx);
    EXPECT_EQ(app.broker_name, "");
    EXPECT_EQ(app.state.positions.size(), 0u);
    EXPECT_EQ(app.state.orders.size(), 0u);
    EXPECT_TRUE(app.session_orders.empty());
    EXPECT_EQ(app.positions_table, ui::TableState{});
    EXPECT_EQ(app.orders_table, ui::TableState{});
    EXPECT_EQ(app.order_entry, OrderEntry{});
    EXPECT_FALSE(app.active_symbol);
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(log.text(), "connected to scripted\ndisconnecting\n");

    // The logger sends `Shutdown` as it ends. After that the queue is empty and its sender is
    // gone, so `try_recv` reports `Disconnected` rather than an empty queue.
    auto sent = journal_rx.try_recv();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(std::holds_alternative<journal::LogEvent::Shutdown>(sent->payload));
    EXPECT_EQ(journal_rx.try_recv().error(), model::TryRecvError::Disconnected);  // the logger was dropped
    EXPECT_FALSE(connection.events->receiver_alive());  // the stream ends at its next send
}

}  // namespace
}  // namespace kelvaro::app
