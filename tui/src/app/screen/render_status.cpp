// The bottom band: the last status message, the key help and the version.
#include <fmt/format.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/draw/render_bands.hpp"
#include "app/draw/render_text.hpp"
#include "app/screen/render.hpp"

namespace kelvaro::app {
namespace {

std::string_view help_text(const App& app) {
    if (app.connected()) {
        return " ↑↓/jk:select  Tab:focus  /:symbol  b:buy  s:sell  x:close/cancel  o:depth  t:prints  g:locate  a:accounts  r:refresh  l:log  Esc:config  q:quit";
    }
    if (app.connecting) return " connecting…  q:quit";
    return " c:connect  Esc:config  q:quit";
}

}  // namespace

// The status text and the help keep left of the version and never run past
// the screen: their area ends one column before the version starts.
void render_status_line(ui::Buffer& buffer, ui::Rect area, const App& app) {
    using ui::Color;
    const std::string version_text = fmt::format("v{} ", program_version());
    const auto version_width = static_cast<std::uint16_t>(std::min<std::size_t>(char_count(version_text) + 1, area.width));
    ui::Rect left = area;
    left.width = static_cast<std::uint16_t>(area.width - version_width);
    const std::string_view help = help_text(app);
    if (app.status_message.empty()) {
        draw_line(buffer, left, ui::Line(std::string(help), ui::fg(Color::Gray)));
    } else {
        draw_line(buffer, left,
                  ui::Line(std::vector<ui::Span>{
                      {fmt::format(" {} ", app.status_message),
                       ui::on(Color::White, app.status_alert ? Color::Red : Color::DarkGray)},
                      {fmt::format("  {}", trim_leading_space(help)), ui::fg(Color::Gray)},
                  }));
    }
    ui::Line version(version_text, ui::fg(Color::DarkGray));
    version.alignment = ui::Alignment::Right;
    draw_line(buffer, area, std::move(version));
}

}  // namespace kelvaro::app
