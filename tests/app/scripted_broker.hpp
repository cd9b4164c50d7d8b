#pragma once
// Test doubles at the broker seam: a gmock BrokerHandle, a streamer that hands
// out a channel the test feeds, a connect function built from both, and small
// builders for records and for an App that is connected to the double.

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/session/connection.hpp"
#include "config/debug_log.hpp"
#include "config/test_support.hpp"
#include "model/broker.hpp"
#include "support/test_keyring.hpp"

namespace kelvaro::app::testing {

using ::testing::NiceMock;

class MockBroker : public model::BrokerHandle {
public:
    MockBroker() {
        ON_CALL(*this, broker_name()).WillByDefault(::testing::Return("scripted"));
        // Short locates answer as BrokerHandle does for a broker without
        // them, unless a test scripts them.
        ON_CALL(*this, request_short_locate).WillByDefault([this](const std::string& symbol, std::int64_t quantity) {
            return model::BrokerHandle::request_short_locate(symbol, quantity);
        });
        ON_CALL(*this, accept_short_locate).WillByDefault([this](const std::string& id) {
            return model::BrokerHandle::accept_short_locate(id);
        });
        ON_CALL(*this, decline_short_locate).WillByDefault([this](const std::string& id) {
            return model::BrokerHandle::decline_short_locate(id);
        });
    }

    MOCK_METHOD(model::Result<std::string>, place_order,
                (const model::KeyContext& key, const std::string& symbol, const std::string& side, double quantity,
                 const std::string& order_type,
                 std::optional<double> limit_price, std::optional<double> stop_price,
                 const std::string& time_in_force, std::optional<std::string> position_effect,
                 std::optional<std::string> instrument_id),
                (const, override));
    MOCK_METHOD(model::Result<std::string>, cancel_order, (const std::string&, const std::string&),
                (const, override));
    MOCK_METHOD(model::Result<std::string>, close_position,
                (const model::KeyContext&, const std::string&, const std::string&),
                (const, override));
    MOCK_METHOD(model::Result<std::vector<model::SymbolSuggest>>, search_symbol, (const std::string&),
                (const, override));
    MOCK_METHOD(model::Result<model::Instrument>, get_instrument_info, (const std::string&), (const, override));
    MOCK_METHOD(model::Result<void>, switch_account, (const std::string&), (const, override));
    MOCK_METHOD(model::Result<void>, subscribe_quotes, (const std::vector<std::string>&), (const, override));
    MOCK_METHOD(model::Result<void>, subscribe_depth, (const std::vector<std::string>&, const std::vector<std::string>&),
                (const, override));
    MOCK_METHOD(model::Result<void>, subscribe_timeandsale,
                (const std::vector<std::string>&, const std::vector<std::string>&), (const, override));
    MOCK_METHOD(model::Result<void>, request_short_locate, (const std::string&, std::int64_t), (const, override));
    MOCK_METHOD(model::Result<void>, accept_short_locate, (const std::string&), (const, override));
    MOCK_METHOD(model::Result<void>, decline_short_locate, (const std::string&), (const, override));
    MOCK_METHOD(model::Result<std::vector<model::Position>>, get_positions, (), (const, override));
    MOCK_METHOD(model::Result<std::vector<model::Order>>, get_orders, (), (const, override));
    MOCK_METHOD(std::string, broker_name, (), (const, override));
    MOCK_METHOD(model::Result<void>, request_order_history, (std::int64_t, std::int64_t), (const, override));
    MOCK_METHOD(model::Result<void>, disconnect, (), (const, override));
    MOCK_METHOD(bool, provides_snapshots, (), (const, override));
};

using Broker = NiceMock<MockBroker>;

// Hands out the receiving end that the test prepared, or fails with `failure`.
class ScriptedStreamer : public model::BrokerStreamer {
public:
    ScriptedStreamer(std::shared_ptr<std::optional<model::Receiver<model::BrokerEvent>>> slot,
                     std::optional<model::Error> failure)
        : slot_(std::move(slot)), failure_(std::move(failure)) {}

    model::Result<model::StreamStart> start() && override {
        if (failure_) return std::unexpected(*failure_);
        if (!*slot_) return std::unexpected(model::Error::websocket("stream already started"));
        model::StreamStart started{std::move(**slot_), std::thread()};
        slot_->reset();
        return started;
    }

private:
    std::shared_ptr<std::optional<model::Receiver<model::BrokerEvent>>> slot_;
    std::optional<model::Error> failure_;
};

// What one scripted connect attempt answers. `events` feeds the stream.
struct ScriptedConnection {
    std::shared_ptr<Broker> broker = std::make_shared<Broker>();
    model::AppState initial_state;
    std::optional<model::Error> connect_error;
    std::optional<model::Error> stream_error;
    std::optional<model::Sender<model::BrokerEvent>> events;
    std::shared_ptr<std::optional<model::Receiver<model::BrokerEvent>>> receiver =
        std::make_shared<std::optional<model::Receiver<model::BrokerEvent>>>();

    ScriptedConnection() {
        auto [sender, receiver_end] = model::make_channel<model::BrokerEvent>();
        events.emplace(std::move(sender));
        receiver->emplace(std::move(receiver_end));
    }

    ConnectFunction function() const {
        return [broker = broker, state = initial_state, connect_error = connect_error, stream_error = stream_error,
                slot = receiver](const config::Config&) -> model::Result<model::BrokerSession> {
            if (connect_error) return std::unexpected(*connect_error);
            return model::BrokerSession{state, broker, std::make_unique<ScriptedStreamer>(slot, stream_error)};
        };
    }
};

// Runs the connect-result step until the pending attempt has answered.
inline void wait_for_connect(App& app) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app.connect_rx && std::chrono::steady_clock::now() < deadline) {
        take_connect_result(app);
        if (app.connect_rx) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// HOME points at a private temporary directory for the life of the object.
class TempHome {
public:
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    config::test_support::TempDir dir_;
    config::test_support::ScopedEnv home_{"HOME", dir_.path().string()};
};

// The number of threads of this process.
inline std::size_t thread_count() {
    std::size_t count = 0;
    std::error_code error;
    for (auto task = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && task != std::filesystem::directory_iterator(); task.increment(error)) {
        ++count;
    }
    return count;
}

// Declared before the App of a test that connects: when the App is gone (and
// with it the journal's channel), waits until the threads the test started
// (connect threads, detached journal threads) have ended, so that none is
// still at work while the process exits.
class ThreadsEnd {
public:
    ThreadsEnd() = default;
    ThreadsEnd(const ThreadsEnd&) = delete;
    ThreadsEnd& operator=(const ThreadsEnd&) = delete;
    ~ThreadsEnd() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (thread_count() > before_ && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    std::size_t before_ = thread_count();
};

// The debug log goes to a temporary file for the life of the object.
class DebugLogCapture {
public:
    DebugLogCapture() { config::init_debug_log((dir_.path() / "debug.log").string()); }
    ~DebugLogCapture() { config::close_debug_log(); }
    DebugLogCapture(const DebugLogCapture&) = delete;
    DebugLogCapture& operator=(const DebugLogCapture&) = delete;

    std::string text() const { return config::test_support::read_file(dir_.path() / "debug.log"); }

private:
    config::test_support::TempDir dir_;
};

inline bool have_test_keyring() { return kelvaro::test::test_keyring_available(); }

// Record builders.
inline model::Order order(std::string chain_id, std::string instrument, std::optional<std::string> status,
                          std::string transaction_time) {
    model::Order result;
    result.orderChainId = std::move(chain_id);
    result.instrument = std::move(instrument);
    result.status = std::move(status);
    result.transactionTime = std::move(transaction_time);
    return result;
}

inline model::Position position(std::optional<std::string> symbol, std::optional<double> quantity,
                                std::optional<std::string> uid = std::nullopt) {
    model::Position result;
    result.symbol = std::move(symbol);
    result.quantity = quantity;
    result.uid = std::move(uid);
    return result;
}

inline model::PriceQuote quote(std::string symbol, std::optional<double> bid, std::optional<double> ask,
                               std::optional<double> last) {
    model::PriceQuote result;
    result.symbol = std::move(symbol);
    result.bid = bid;
    result.ask = ask;
    result.last = last;
    return result;
}

inline model::Account account(std::string id, std::optional<bool> paper_money) {
    model::Account result;
    result.id = std::move(id);
    result.paper_money = paper_money;
    return result;
}

inline ui::KeyEvent ch(char32_t c, std::uint8_t modifiers = ui::NoModifier) {
    return {ui::KeyCode::character(c), modifiers};
}
inline ui::KeyEvent named(ui::Key key, std::uint8_t modifiers = ui::NoModifier) {
    return {ui::KeyCode::named(key), modifiers};
}

// An App connected to a fresh broker double.
struct ConnectedApp {
    std::shared_ptr<Broker> broker = std::make_shared<Broker>();
    App app;

    ConnectedApp() {
        app.handle = broker;
        app.broker_name = "scripted";
        // Trading keys go to the account on screen: a paper account.
        app.state.accounts = {account("ACC1", true)};
        app.state.current_account = app.state.accounts.front();
        // Tests press keys faster than a person: the repeat guard is off
        // unless a test is about it.
        app.config.tui.repeat_guard_ms = 0;
    }
    void add_order(const model::Order& o) {
        std::vector<model::Order> orders = app.state.orders.items();
        orders.push_back(o);
        app.state.orders = model::OrderList(std::move(orders));
        app.sync_session_orders();
    }
    void add_quote(const model::PriceQuote& q) { app.state.quotes[q.symbol] = q; }
};

}  // namespace kelvaro::app::testing
