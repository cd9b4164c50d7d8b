/*
 * Handles the message log popup's keys and draws it. The scroll state lives in app.log_scroll: an
 * empty value follows the newest entries, and a value is the index of the first entry shown.
 * scroll moves relative to what first_shown currently yields and goes back to following when it
 * lands on the last page. The drawing calls first_shown with the real row count, so a stored
 * position past the end is clamped there.
 */
#include "app/popups/message_log_view.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/draw/render_bands.hpp"

namespace kelvaro::app {
namespace {

// Rows of entries the popup shows on a screen of `height` rows.
std::size_t page_rows(std::uint16_t height) { return height > 6 ? height - 6U : 1U; }

// The first entry shown: the scroll position, or the last page when following.
std::size_t first_shown(const App& app, std::size_t rows) {
    const std::size_t count = app.messages.size();
    // last_page is the first index of the final full page; for example, 30 entries and 18 rows
    // give 12, and no more entries than rows gives 0.
    const std::size_t last_page = count > rows ? count - rows : 0;
    // A stored position beyond the last page, for example after the page size changes, is shown as
    // the last page.
    return std::min(app.log_scroll.value_or(last_page), last_page);
}

void scroll(App& app, long long by, std::size_t rows) {
    const std::size_t count = app.messages.size();
    const std::size_t last_page = count > rows ? count - rows : 0;
    const long long from = static_cast<long long>(first_shown(app, rows));
    // Worked example with 30 entries and 18 rows, following (from 12): Up gives 11, which is
    // stored. Down from 11 gives 12, which equals last_page, so following resumes.
    const long long to = std::clamp<long long>(from + by, 0, static_cast<long long>(last_page));
    // Back at the end: follow new entries again.
    if (static_cast<std::size_t>(to) == last_page) {
        app.log_scroll.reset();
    } else {
        app.log_scroll = static_cast<std::size_t>(to);
    }
}

}  // namespace

void open_message_log(App& app) {
    app.log_scroll.reset();
    app.mode = Mode::MessageLog;
}

void message_log_key(App& app, const ui::KeyEvent& key) {
    // The page size follows a 24-row screen; the drawing clamps to the real one.
    const std::size_t rows = page_rows(24);
    const auto page = static_cast<long long>(rows);
    switch (key.code.key) {
    case ui::Key::Up: scroll(app, -1, rows); return;
    case ui::Key::Down: scroll(app, 1, rows); return;
    case ui::Key::Left: scroll(app, -page, rows); return;
    case ui::Key::Right: scroll(app, page, rows); return;
    case ui::Key::Esc: app.mode = Mode::Normal; return;
    case ui::Key::Char: break;
    default: return;
    }
    switch (key.code.ch) {
    case U'k': scroll(app, -1, rows); break;
    case U'j': scroll(app, 1, rows); break;
    case U'q':
    case U'l': app.mode = Mode::Normal; break;
    default: break;
    }
}

void render_message_log(ui::Buffer& buffer, ui::Rect area, const App& app) {
    // The popup is four columns narrower and two rows shorter than the screen, unless the screen
    // is too small to shrink.
    const std::uint16_t width = area.width >= 4 ? static_cast<std::uint16_t>(area.width - 4) : area.width;
    const std::uint16_t height = area.height >= 2 ? static_cast<std::uint16_t>(area.height - 2) : area.height;
    const ui::Rect inner = popup_frame(buffer, popup_rect(width, height, area),
                                       fmt::format(" Messages ({}) ", app.messages.size()));
    if (inner.empty()) return;
    // The last inner row is kept for the key help, so entries get one row fewer; with a single
    // inner row, no entries are drawn.
    const std::size_t rows = inner.height > 1 ? inner.height - 1U : 0U;
    const std::size_t first = first_shown(app, rows);
    const auto& entries = app.messages.entries();
    for (std::size_t row = 0; row < rows && first + row < entries.size(); ++row) {
        const LogEntry& entry = entries[first + row];
        draw_line(buffer, row_of(inner, row),
                  ui::Line(std::vector<ui::Span>{{fmt::format("{} ", entry.time), ui::fg(ui::Color::DarkGray)},
                                                 {entry.text, ui::fg(ui::Color::White)}}));
    }
    if (app.messages.empty()) draw_line(buffer, row_of(inner, 0), ui::Line("  no messages yet", ui::fg(ui::Color::Gray)));
    // Drawn on the row below the entries; when rows is 0, this is row 0.
    draw_line(buffer, row_of(inner, rows), ui::Line(" ↑↓/jk:scroll  ←→:page  Esc/l:close", ui::fg(ui::Color::Gray)));
}

}  // namespace kelvaro::app
