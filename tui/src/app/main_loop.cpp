#include "app/main_loop.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "app/app.hpp"
#include "app/config_editor.hpp"
#include "app/connection.hpp"
#include "app/keys.hpp"
#include "app/order_entry.hpp"
#include "app/render.hpp"
#include "ui/buffer.hpp"

namespace kelvaro::app {
namespace {

std::chrono::milliseconds poll_timeout(std::uint64_t refresh_ms) {
    constexpr auto longest = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max());
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::min(refresh_ms, longest)));
}

}  // namespace

bool handle_key(App& app, const ui::KeyEvent& key) {
    switch (app.mode) {
    case Mode::Normal: return normal_key(app, key);
    case Mode::OrderEntry: order_entry_key(app, key); break;
    case Mode::AccountPicker: picker_key(app, key); break;
    case Mode::ConfigEditor: config_editor_key(app, key); break;
    }
    return false;
}

model::Result<void> run_tui(App& app, ui::Terminal& terminal) {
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
