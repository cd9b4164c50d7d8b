/*
 * Draws a single-line box border, clipped to the buffer, with an optional title on the top edge.
 * inner gives the area left inside that border, one cell in from each side.
 */
#include "ui/widgets.hpp"

namespace kelvaro::ui {
namespace {

void put(Buffer& buffer, std::uint32_t x, std::uint32_t y, std::string_view symbol, const Style& style) {
    buffer.set_string(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), symbol, style, 1);
}

// One horizontal border line: left corner, dashes, right corner (when there is room for it).
void horizontal(Buffer& buffer, const Rect& area, std::uint32_t y, std::string_view left, std::string_view right,
                const Style& style) {
    // A one-column area gets only this left corner; drawing the right corner would overwrite it in
    // the same cell.
    put(buffer, area.x, y, left, style);
    if (area.width < 2) return;
    for (std::uint32_t x = area.x + 1u; x + 1 < area.right(); ++x) put(buffer, x, y, "─", style);
    put(buffer, area.right() - 1, y, right, style);
}

}  // namespace

Rect Block::inner(Rect area) {
    // An area too small for both borders has no inside: a 1×5 area gives an empty rect at its own
    // origin.
    if (area.width < 2 || area.height < 2) return Rect{area.x, area.y, 0, 0};
    return Rect{static_cast<std::uint16_t>(area.x + 1), static_cast<std::uint16_t>(area.y + 1),
                static_cast<std::uint16_t>(area.width - 2), static_cast<std::uint16_t>(area.height - 2)};
}

void Block::render(Buffer& buffer, Rect area) const {
    area = area.intersection(buffer.area());
    if (area.empty()) return;
    horizontal(buffer, area, area.y, "┌", "┐", border_style);
    // A one-row area gets only the top line, so the bottom corners never replace the top ones.
    if (area.height >= 2) horizontal(buffer, area, area.bottom() - 1, "└", "┘", border_style);
    for (std::uint32_t y = area.y + 1u; y + 1 < area.bottom(); ++y) {
        put(buffer, area.x, y, "│", border_style);
        if (area.width >= 2) put(buffer, area.right() - 1, y, "│", border_style);
    }
    // The title starts after the top-left corner and is cut at width − 2 columns, so it never
    // covers the top-right corner.
    if (area.width > 2 && !title.empty()) {
        buffer.set_string(static_cast<std::uint16_t>(area.x + 1), area.y, title, border_style.patched(title_style),
                          static_cast<std::uint16_t>(area.width - 2));
    }
}

}  // namespace kelvaro::ui
