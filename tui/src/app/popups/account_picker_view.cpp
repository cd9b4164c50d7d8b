// Drawing the account picker popup.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/draw/render_bands.hpp"
#include "app/draw/render_text.hpp"
#include "app/popups/account_picker.hpp"

namespace kelvaro::app {
namespace {

using ui::Color;

// Clamps before narrowing, so a huge count gives 65535 rather than wrapping.
std::uint16_t saturating_u16(std::size_t value) {
    return static_cast<std::uint16_t>(std::min<std::size_t>(value, std::numeric_limits<std::uint16_t>::max()));
}

ui::Line picker_line(const model::Account& account, bool picked, bool active) {
    const std::string text = fmt::format("{}{} · {} · {}", active ? "● " : "  ", account.id,
                                         account_code_or_id(account), paper_or_live(account));
    // The picked row is black on cyan. Bold marks both the picked row and the current account,
    // which also gets the "● " prefix.
    ui::Style style = picked ? ui::on(Color::Black, Color::Cyan) : ui::fg(Color::White);
    style.bold = picked || active;
    return ui::Line(text, style);
}

}  // namespace

// The accounts that fit above the help line, from the first; no scrolling.
void render_account_picker(ui::Buffer& buffer, ui::Rect area, const App& app) {
    const std::vector<model::Account>& accounts = app.state.accounts;
    // Asks for four rows more than there are accounts, at most the screen height. When capped, the
    // list rows shrink and later accounts are not drawn.
    const std::uint16_t height = std::min(area.height, saturating_u16(accounts.size() + 4));
    const ui::Rect inner = popup_frame(buffer, popup_rect(std::min<std::uint16_t>(area.width, 50), height, area),
                                       " Switch Account ");
    if (inner.empty()) return;
    // The last inner row holds the help line; inner is not empty here, so this cannot wrap.
    const std::size_t list_rows = inner.height - 1U;
    const std::optional<std::string> active_id = app.state.current_account_id();
    const std::size_t shown = std::min(accounts.size(), list_rows);
    for (std::size_t i = 0; i < shown; ++i) {
        // Compares the optional id with the account's id, so no row is marked active while there
        // is no current account.
        const bool active = active_id == accounts[i].id;
        // When picker_index lies past the shown rows, no drawn row is highlighted.
        draw_line(buffer, row_of(inner, i), picker_line(accounts[i], i == app.picker_index, active));
    }
    draw_line(buffer, row_of(inner, list_rows),
              ui::Line(" ↑↓:select  Enter:switch  Esc:cancel", ui::fg(Color::Gray)));
}

}  // namespace kelvaro::app
