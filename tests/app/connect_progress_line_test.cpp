// The connect's steps on the status line: a scripted connect reports its
// steps one by one, and the status line follows them with a spinner.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/frame_steps.hpp"
#include "app/main_keys.hpp"
#include "app/session/connect_progress_line.hpp"
#include "scripted_broker.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using ::testing::StartsWith;

// Lets the scripted connect go past its steps one at a time.
class StepGate {
public:
    // The new step is stored under the lock, and the waiters are woken after it is released.
    void allow(int step) {
        {
            const std::lock_guard lock(mutex_);
            allowed_ = step;
        }
        changed_.notify_all();
    }
    // Waits until the allowed step reaches step or 10 s pass; on a timeout it returns without a
    // sign, so a stuck test fails on its frame deadline instead of hanging.
    void wait_for(int step) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return allowed_ >= step; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // 0 lets no step through yet.
    int allowed_ = 0;
};

// Reported in this order; step N uses index N - 1.
constexpr std::array<const char*, 4> kScriptedSteps{"login", "push connection", "account switch", "settling"};

// Reports the four steps, each held until the gate allows it, then connects.
ConnectFunction stepped_connect(std::shared_ptr<StepGate> gate, ConnectFunction session) {
    // Each step is reported before it is held, so the status line can show step N while the
    // connect waits; the real session connects only after step 4 is allowed.
    return [gate, session](const config::Config& config, const model::ConnectProgress& progress) {
        for (int step = 1; step <= static_cast<int>(kScriptedSteps.size()); ++step) {
            progress(kScriptedSteps[static_cast<std::size_t>(step - 1)], step, static_cast<int>(kScriptedSteps.size()));
            gate->wait_for(step);
        }
        return session(config);
    };
}

// Runs frames until `done` holds (at most 10 s).
bool progress_frames_until(App& app, const std::function<bool()>& done) {
    // done is checked after each frame, so a true result always follows at least one prepared
    // frame.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        prepare_frame(app);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Counts log entries whose text is exactly text.
std::size_t times_logged(const App& app, const std::string& text) {
    return static_cast<std::size_t>(std::ranges::count_if(
        app.messages.entries(), [&](const LogEntry& entry) { return entry.text == text; }));
}

// Accepts the text, one space, then any frame the spinner gives at 0, 100, … 900 ms, since which
// frame shows depends on when the check runs.
bool ends_with_spinner(const std::string& status, const std::string& text) {
    if (!status.starts_with(text + " ")) return false;
    const std::string frame = status.substr(text.size() + 1);
    for (int tenth = 0; tenth < 10; ++tenth)
        if (frame == spinner_frame(std::chrono::milliseconds(100 * tenth))) return true;
    return false;
}

// Each step's text, with a spinner, appears before the gate lets the connect go on. After the
// fourth step the connect finishes, each step was logged only once, and the step display is
// cleared.
TEST(ConnectProgress, TheStatusLineFollowsTheStepsWithASpinner) {
    TempHome home;
    ThreadsEnd threads_end;
    App app;
    ScriptedConnection connection;
    auto gate = std::make_shared<StepGate>();
    app.connectors[config::BrokerType::DxTrade] = stepped_connect(gate, connection.function());

    start_connect(app);
    EXPECT_EQ(app.status_message, "Connecting to dxTrade…");
    for (int step = 1; step <= 4; ++step) {
        const std::string text = fmt::format("Connecting to dxTrade: {} ({}/4)",
                                             kScriptedSteps[static_cast<std::size_t>(step - 1)], step);
        ASSERT_TRUE(progress_frames_until(app, [&] { return app.status_message.starts_with(text); }))
            << "step " << step << ", status: " << app.status_message;
        EXPECT_TRUE(ends_with_spinner(app.status_message, text)) << app.status_message;
        // A c key pressed while connecting writes a refusal that stays for five frames, still in
        // step 2.
        if (step == 2) {
            // A text written meanwhile stays until the next step comes.
            normal_key(app, ch(U'c'));
            const std::string refused = app.status_message;
            EXPECT_EQ(refused, "Already connected — press d to disconnect");
            for (int frame = 0; frame < 5; ++frame) prepare_frame(app);
            EXPECT_EQ(app.status_message, refused);
        }
        gate->allow(step);
    }
    ASSERT_TRUE(progress_frames_until(app, [&] { return app.connected(); }));
    EXPECT_EQ(app.status_message, "Connected to scripted");
    for (int step = 1; step <= 4; ++step) {
        const std::string text = fmt::format("Connecting to dxTrade: {} ({}/4)",
                                             kScriptedSteps[static_cast<std::size_t>(step - 1)], step);
        EXPECT_EQ(times_logged(app, text), 1u) << "each step once in the log, however many frames showed it";
    }
    EXPECT_FALSE(app.connect_progress.steps) << "the display ends with the connect";
}

// A reconnect names its attempt; a connect that reports nothing keeps the
// plain text.
TEST(ConnectProgress, AReconnectNamesItsAttemptAndASilentConnectKeepsThePlainText) {
    // A reconnect on attempt 3 to IBKR shows the attempt number beside the reported step; the
    // connector then fails, and the test waits until connecting ends.
    TempHome home;
    ThreadsEnd threads_end;
    App app;
    app.config.broker.broker_type = config::BrokerType::Ibkr;
    app.reconnect.active = true;
    app.reconnect.attempt = 3;
    auto gate = std::make_shared<StepGate>();
    ScriptedConnection connection;
    app.connectors[config::BrokerType::Ibkr] = [gate](const config::Config&, const model::ConnectProgress& progress)
        -> ConnectResult {
        progress("snapshot", 3, 3);
        gate->wait_for(1);
        return std::unexpected(model::Error::config("refused"));
    };
    start_reconnect_attempt(app);
    ASSERT_TRUE(progress_frames_until(app, [&] {
        return app.status_message.starts_with("Reconnecting to IBKR (attempt 3): snapshot (3/3) ");
    })) << app.status_message;
    gate->allow(1);
    ASSERT_TRUE(progress_frames_until(app, [&] { return !app.connecting; }));

    // The second app's connector takes only the configuration, so it has no progress callback, and
    // while it is held the status keeps the plain text for five frames.
    auto held = std::make_shared<StepGate>();
    App silent;
    silent.connectors[config::BrokerType::DxTrade] = [held, session = connection.function()](const config::Config& config) {
        held->wait_for(1);
        return session(config);
    };
    start_connect(silent);
    for (int frame = 0; frame < 5; ++frame) prepare_frame(silent);
    EXPECT_EQ(silent.status_message, "Connecting to dxTrade…");
    held->allow(1);
    ASSERT_TRUE(progress_frames_until(silent, [&] { return silent.connected(); }));
}

}  // namespace
}  // namespace kelvaro::app
