// The main loop against a scripted terminal: turns, key dispatch by mode,
// quitting, resizing and terminal errors.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_loop.hpp"
#include "scripted_broker.hpp"
#include "scripted_terminal.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using ::testing::Return;

using Poll = ScriptedTerminal::PollAnswer;

// A Poll answer is either a key event or an empty optional, which stands for a poll that timed out
// with no input.
Poll key(ui::KeyEvent event) { return std::optional(event); }
Poll idle() { return std::optional<ui::KeyEvent>(); }

// True when any row of a captured frame contains text as a substring.
bool shows(const std::vector<std::string>& frame, std::string_view text) {
    return std::any_of(frame.begin(), frame.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(RunTui, DrawsEveryTurnAndDisconnectsOnQuit) {
    ConnectedApp fixture;
    App& app = fixture.app;
    app.refresh_ms = 250;
    ScriptedTerminal terminal;
    // One frame is drawn before each poll, including the poll answered with q. So three polls give
    // three frames, and each poll waits refresh_ms.
    terminal.polls = {idle(), key(ch(U'j')), key(ch(U'q'))};
    EXPECT_CALL(*fixture.broker, disconnect()).Times(1);

    ASSERT_TRUE(run_tui(app, terminal));
    EXPECT_EQ(terminal.frames.size(), 3u);
    EXPECT_TRUE(terminal.polls.empty());
    EXPECT_EQ(terminal.poll_timeouts, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(250)));
    // Quitting from the main screen calls disconnect once and leaves "Disconnected" as the status.
    EXPECT_FALSE(app.connected());
    EXPECT_EQ(app.status_message, "Disconnected");
}

TEST(RunTui, AStatusSetByAKeyIsOnTheNextFrame) {
    App app;
    ScriptedTerminal terminal;
    // The status set while handling x cannot appear on the frame drawn before that key. It must
    // show up on the next frame.
    terminal.polls = {key(ch(U'x')), key(ch(U'q'))};
    ASSERT_TRUE(run_tui(app, terminal));
    ASSERT_EQ(terminal.frames.size(), 2u);
    EXPECT_FALSE(shows(terminal.frames[0], "Not connected"));
    EXPECT_TRUE(shows(terminal.frames[1], "Not connected"));
}

TEST(RunTui, KeysGoToTheHandlerOfTheCurrentMode) {
    ConnectedApp fixture;
    App& app = fixture.app;
    ScriptedTerminal terminal;
    // "b" opens the form, "q" is typed into its symbol, Esc closes it, "q" quits.
    terminal.polls = {key(ch(U'b')), key(ch(U'q')), key(named(ui::Key::Esc)), key(ch(U'q'))};
    ASSERT_TRUE(run_tui(app, terminal));
    // One frame per key: the form opens, takes q as text and closes on Esc. Only the last q, typed
    // on the main screen, quits.
    EXPECT_EQ(terminal.frames.size(), 4u);
    EXPECT_EQ(app.mode, Mode::Normal);
}

// handle_key returns true only for a quit. q closes the picker, is typed into a form field, or
// quits from Normal.
TEST(HandleKey, OnlyTheMainScreenQuits) {
    ConnectedApp fixture;
    App& app = fixture.app;
    app.state.accounts = {account("A", true), account("B", true)};

    app.mode = Mode::AccountPicker;
    EXPECT_FALSE(handle_key(app, ch(U'j')));
    EXPECT_EQ(app.picker_index, 1u);
    EXPECT_FALSE(handle_key(app, ch(U'q')));
    EXPECT_EQ(app.mode, Mode::Normal);

    app.mode = Mode::OrderEntry;
    EXPECT_FALSE(handle_key(app, ch(U'q')));
    // The order-entry symbol field holds the typed q as upper case.
    EXPECT_EQ(app.order_entry.symbol, "Q");

    app.mode = Mode::ConfigEditor;
    // Focus 1 is the config field that the base_url check below reads back.
    app.config_editor.focus = 1;
    EXPECT_FALSE(handle_key(app, ch(U'q')));
    EXPECT_EQ(app.config_editor.base_url, "q");

    app.mode = Mode::Normal;
    EXPECT_TRUE(handle_key(app, ch(U'q')));
}

TEST(RunTui, FollowsTheTerminalSize) {
    App app;
    ScriptedTerminal terminal;
    // next_areas gives the size for each turn in order. frame_areas records the area each frame
    // was drawn into, and the second frame has the second size's 40 rows.
    terminal.next_areas = {ui::Rect{0, 0, 80, 24}, ui::Rect{0, 0, 120, 40}};
    terminal.area = ui::Rect{0, 0, 120, 40};
    terminal.polls = {idle(), key(ch(U'q'))};
    ASSERT_TRUE(run_tui(app, terminal));
    ASSERT_EQ(terminal.frames.size(), 2u);
    EXPECT_EQ(terminal.frame_areas[0], (ui::Rect{0, 0, 80, 24}));
    EXPECT_EQ(terminal.frame_areas[1], (ui::Rect{0, 0, 120, 40}));
    EXPECT_EQ(terminal.frames[1].size(), 40u);
}

TEST(RunTui, ATerminalErrorEndsTheLoopWithThatError) {
    {
        App app;
        ScriptedTerminal terminal;
        // A poll error ends the loop on the second turn. Both frames drawn before the two polls
        // are kept, and the error comes back unchanged.
        terminal.polls = {idle(), std::unexpected(model::Error::io("input gone"))};
        auto result = run_tui(app, terminal);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().render(), "IO error: input gone");
        EXPECT_EQ(terminal.frames.size(), 2u);
    }
    {
        App app;
        ScriptedTerminal terminal;
        // A draw error ends the loop before any poll, so no timeout is recorded.
        terminal.draw_error = model::Error::io("broken pipe");
        auto result = run_tui(app, terminal);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().render(), "IO error: broken pipe");
        EXPECT_TRUE(terminal.poll_timeouts.empty());
    }
    {
        App app;
        ScriptedTerminal terminal;
        // An error while reading the terminal size also ends run_tui with that same error.
        terminal.size_error = model::Error::io("no tty");
        auto result = run_tui(app, terminal);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().render(), "IO error: no tty");
    }
}

TEST(RunTui, PicksUpAConnectAndItsEventsBetweenKeys) {
    TempHome home;
    ThreadsEnd threads_end;
    ScriptedConnection connection;
    connection.initial_state.accounts = {account("A1", true)};
    connection.initial_state.current_account = account("A1", true);
    App app;
    // c connects through the connector registered for DxTrade. The Positions event is queued
    // before the connection exists, so it can only reach the screen through the loop reading
    // events between keys.
    app.connectors[config::BrokerType::DxTrade] = connection.function();
    ASSERT_TRUE(connection.events->send(model::event::Positions{"A1", {position("AAPL", 3.0)}}));

    ScriptedTerminal terminal;
    terminal.polls = {key(ch(U'c'))};
    // Idle turns until a frame shows the stream's position, then quit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // after_script answers polls once the scripted list is used up. It idles until a frame shows
    // AAPL, and the ten-second deadline makes it quit instead of spinning if the event never
    // arrives.
    terminal.after_script = [&]() -> Poll {
        if (shows(terminal.frames.back(), "AAPL") || std::chrono::steady_clock::now() > deadline) {
            return key(ch(U'q'));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return idle();
    };
    ASSERT_TRUE(run_tui(app, terminal));
    EXPECT_TRUE(shows(terminal.frames.back(), "AAPL"));
    // The connect also leaves a status that names the scripted broker.
    EXPECT_TRUE(shows(terminal.frames.back(), "Connected to scripted"));
}

}  // namespace
}  // namespace kelvaro::app
