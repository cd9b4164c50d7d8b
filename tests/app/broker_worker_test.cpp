// The broker worker: a hung broker call never blocks the screen thread, the
// trader's actions keep their order, and disconnecting leaves a hung call
// behind within its limit.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/frame_steps.hpp"
#include "app/main_keys.hpp"
#include "app/session/broker_worker.hpp"
#include "app/session/connection.hpp"
#include "scripted_broker.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using ::testing::_;
using ::testing::Return;

// Runs the loop's steps until `done` or two seconds have passed.
template <class Done>
bool frames_until(App& app, Done done) {
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (!done() && std::chrono::steady_clock::now() < until) {
        prepare_frame(app);
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

// A broker call that hangs until the test releases it. Shared with the
// worker thread, so it outlives the test body.
struct Gate {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};

    void hang() {
        entered = true;
        released.wait();
        left = true;
    }
};

class ThreadedWorker : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app.worker.start_thread());
        app.config.tui.repeat_guard_ms = 0;  // the pending guard is what these tests show
        app.active_symbol = "AAPL";
        fixture.add_quote(quote("AAPL", 10.00, 10.10, 10.05));
        app.state.positions = {position("MSFT", 5.0, "P2"), position("AAPL", 10.0, "P1")};
        app.config.hotkeys = {{"Shift+!", "limit_buy", 1.0, std::nullopt}};
    }
    // A hung call is released and allowed to return before the test's
    // objects go.
    void TearDown() override {
        if (!gate->left) {
            gate->release.set_value();
            for (int i = 0; i < 2000 && !gate->left; ++i) std::this_thread::sleep_for(1ms);
        }
        app.worker.stop(2s);
    }

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    ConnectedApp fixture;
    App& app = fixture.app;
    Broker& broker = *fixture.broker;
};

TEST_F(ThreadedWorker, AHungOrderLeavesTheScreenThreadFreeAndItsAnswerComesLater) {
    EXPECT_CALL(broker, place_order).WillOnce([gate = gate](auto&&...) -> model::Result<std::string> {
        gate->hang();
        return std::string(R"({"orderId":9,"status":"WORKING"})");
    });
    EXPECT_CALL(broker, subscribe_quotes).WillRepeatedly(Return(model::Result<void>{}));
    normal_key(app, ch(U'!', ui::Shift));
    EXPECT_EQ(app.status_message, "Buy AAPL ×1 @ 10.10 → sending…");
    ASSERT_TRUE(frames_until(app, [&] { return gate->entered.load(); }));

    // While the call hangs, keys are handled and frames drawn at once.
    const auto started = std::chrono::steady_clock::now();
    normal_key(app, ch(U'j'));  // selects AAPL, the second row
    prepare_frame(app);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    EXPECT_EQ(app.positions_table.selected, 1u);
    normal_key(app, ch(U'!', ui::Shift));
    EXPECT_EQ(app.status_message, "Order for AAPL still pending") << "the same key while its order is unanswered";

    gate->release.set_value();
    ASSERT_TRUE(frames_until(app, [&] { return app.status_message == "Buy AAPL ×1 @ 10.10 → order 9 WORKING"; }))
        << app.status_message;
    EXPECT_TRUE(app.orders_in_flight.empty());
}

TEST_F(ThreadedWorker, ActionsRunInTheTradersOrder) {
    std::vector<std::string> calls;
    std::mutex mutex;
    const auto record = [&](std::string call) {
        const std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    };
    EXPECT_CALL(broker, subscribe_quotes).WillRepeatedly([&](const std::vector<std::string>& symbols) {
        record("subscribe " + symbols.front());
        return model::Result<void>{};
    });
    EXPECT_CALL(broker, close_position).WillOnce([&](const model::KeyContext&, const std::string&, const std::string& symbol) {
        record("close " + symbol);
        return model::Result<std::string>{"ok"};
    });
    EXPECT_CALL(broker, place_order).WillOnce([&](const model::KeyContext&, const std::string& symbol, auto&&...) {
        record("buy " + symbol);
        return model::Result<std::string>{"ok"};
    });
    app.state.positions = {position("AAPL", 10.0, "P1"), position("MSFT", 5.0, "P2")};
    normal_key(app, ch(U'!', ui::Shift));  // buy AAPL
    normal_key(app, ch(U'j'));              // select MSFT: subscribe
    normal_key(app, ch(U'x'));              // close MSFT
    ASSERT_TRUE(frames_until(app, [&] {
        const std::lock_guard lock(mutex);
        return calls.size() == 3;
    }));
    EXPECT_EQ(calls, (std::vector<std::string>{"buy AAPL", "subscribe MSFT", "close MSFT"}));
}

TEST_F(ThreadedWorker, DisconnectLeavesAHungCallBehindWithinItsLimit) {
    EXPECT_CALL(broker, place_order).WillOnce([gate = gate](auto&&...) -> model::Result<std::string> {
        gate->hang();
        return std::string("late");
    });
    normal_key(app, ch(U'!', ui::Shift));
    ASSERT_TRUE(frames_until(app, [&] { return gate->entered.load(); }));
    const auto started = std::chrono::steady_clock::now();
    app.worker.stop(300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_FALSE(app.worker.threaded());
}

}  // namespace
}  // namespace kelvaro::app
