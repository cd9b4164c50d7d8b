#include "app/main_loop.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <limits>

#include "app/app.hpp"
#include "app/frame_steps.hpp"
#include "app/main_keys.hpp"
#include "app/market/market_feeds.hpp"
#include "app/market/symbol_entry.hpp"
#include "app/market_popups.hpp"
#include "app/panels/market_side_panel.hpp"
#include "app/popups/account_picker.hpp"
#include "app/popups/config_editor.hpp"
#include "app/popups/message_log_view.hpp"
#include "app/popups/short_locates.hpp"
#include "app/screen/render.hpp"
#include "app/session/connection.hpp"
#include "app/trading/order_entry.hpp"
#include "model/trace.hpp"
#include "ui/buffer.hpp"
#include "ui/terminal_input.hpp"
#include "ui/terminal_restore.hpp"

namespace kelvaro::app {
namespace {

std::chrono::milliseconds poll_timeout(std::uint64_t refresh_ms) {
    constexpr auto longest = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max());
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::min(refresh_ms, longest)));
}

// Trace lines go to the message log while the loop runs (and, as before, to
// standard error, where they are held until the screen is gone).
class TraceTap {
public:
    TraceTap() { model::set_trace_tap(true); }
    ~TraceTap() { model::set_trace_tap(false); }
    TraceTap(const TraceTap&) = delete;
    TraceTap& operator=(const TraceTap&) = delete;
};

class GracefulQuit {
public:
    GracefulQuit() { ui::begin_graceful_quit(); }
    ~GracefulQuit() { ui::end_graceful_quit(); }
    GracefulQuit(const GracefulQuit&) = delete;
    GracefulQuit& operator=(const GracefulQuit&) = delete;
};

// Pasted text never acts as keys: it fills the focused text field of the
// order form or the settings editor, and is dropped everywhere else.
void handle_paste(App& app, const std::string& text) {
    switch (app.mode) {
    case Mode::OrderEntry: order_entry_paste(app, text); return;
    case Mode::ConfigEditor: config_editor_paste(app, text); return;
    case Mode::SymbolEntry: symbol_entry_paste(app, text); return;
    case Mode::ShortLocates: short_locates_paste(app, text); return;
    default: app.log(fmt::format("Paste of {} bytes dropped: no text field has the focus", text.size())); return;
    }
}

// Quits like "q" (the journal writes what is queued, the broker is
// disconnected), then ends the process by the signal.
[[noreturn]] void quit_by_signal(App& app, int signal_number) {
    do_disconnect(app);
    ui::end_by_signal(signal_number);
}

}  // namespace

bool handle_key(App& app, const ui::KeyEvent& key) {
    app.note_key(key);
    if (key.code.key == ui::Key::Paste) {
        handle_paste(app, key.text);
        return false;
    }
    switch (app.mode) {
    case Mode::Normal: return normal_key(app, key);
    case Mode::OrderEntry: order_entry_key(app, key); break;
    case Mode::AccountPicker: picker_key(app, key); break;
    case Mode::ConfigEditor: config_editor_key(app, key); break;
    case Mode::MessageLog: message_log_key(app, key); break;
    case Mode::DepthLadder:
    case Mode::TimeSales: market_popup_key(app, key); break;
    case Mode::SymbolEntry: symbol_entry_key(app, key); break;
    case Mode::ShortLocates: short_locates_key(app, key); break;
    }
    return false;
}

model::Result<void> run_tui(App& app, ui::Terminal& terminal) {
    const TraceTap tap;
    const GracefulQuit graceful;
    // The worker runs as long as the loop does, connected or not: the
    // settings editor reads the credential store on it too.
    if (app.threaded_broker_calls) (void)app.worker.start_thread();
    ui::Rect area;
    ui::Buffer buffer(area);
    for (;;) {
        // SIGTERM, SIGHUP, SIGINT: quit like "q" (the journal writes what is
        // queued), then end by the signal as before.
        if (const int signal_number = ui::quit_signal_received(); signal_number != 0) {
            quit_by_signal(app, signal_number);
        }
        prepare_frame(app);
        model::Result<ui::Rect> size = terminal.size();
        if (!size) return std::unexpected(size.error());
        if (*size != area) {
            area = *size;
            buffer.resize(area);
        }
        // The market panels on this frame have their symbol's book and prints subscribed.
        follow_market_feeds(app, market_panels_on_screen(app, area.width));
        render(buffer, buffer.area(), app);
        if (model::Result<void> drawn = terminal.draw(buffer); !drawn) return drawn;
        model::Result<std::optional<ui::KeyEvent>> key = terminal.poll_key(poll_timeout(app.refresh_ms));
        if (!key) {
            // A terminal that went away (an SSH drop, a closed window) ends
            // the program as its hang-up signal does.
            if (ui::is_terminal_gone(key.error())) quit_by_signal(app, SIGHUP);
            return std::unexpected(key.error());
        }
        // Answers that came while waiting are applied first: the key acts on
        // the picture as it is now (an answered order is no longer pending).
        if (*key) app.worker.apply_completions(app);
        if (*key && handle_key(app, **key)) {
            do_disconnect(app);
            return {};
        }
    }
}

}  // namespace kelvaro::app
