#include "app/main_loop.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "app/app.hpp"
#include "app/config_editor.hpp"
#include "app/connection.hpp"
#include "app/keys.hpp"
#include "app/message_log_view.hpp"
#include "app/order_entry.hpp"
#include "app/render.hpp"
#include "model/trace.hpp"
#include "ui/buffer.hpp"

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

}  // namespace

bool handle_key(App& app, const ui::KeyEvent& key) {
    switch (app.mode) {
    case Mode::Normal: return normal_key(app, key);
    case Mode::OrderEntry: order_entry_key(app, key); break;
    case Mode::AccountPicker: picker_key(app, key); break;
    case Mode::ConfigEditor: config_editor_key(app, key); break;
    case Mode::MessageLog: message_log_key(app, key); break;
    }
    return false;
}

model::Result<void> run_tui(App& app, ui::Terminal& terminal) {
    const TraceTap tap;
    ui::Rect area;
    ui::Buffer buffer(area);
    for (;;) {
        prepare_frame(app);
        model::Result<ui::Rect> size = terminal.size();
        if (!size) return std::unexpected(size.error());
        if (*size != area) {
            area = *size;
            buffer.resize(area);
        }
        render(buffer, buffer.area(), app);
        if (model::Result<void> drawn = terminal.draw(buffer); !drawn) return drawn;
        model::Result<std::optional<ui::KeyEvent>> key = terminal.poll_key(poll_timeout(app.refresh_ms));
        if (!key) return std::unexpected(key.error());
        if (*key && handle_key(app, **key)) {
            do_disconnect(app);
            return {};
        }
    }
}

}  // namespace kelvaro::app
