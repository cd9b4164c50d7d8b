/*
 * Clips the area to the buffer, styles it, draws the optional block, then writes one line per row
 * of the remaining text area.
 */
#include <algorithm>

#include "ui/widgets.hpp"

namespace kelvaro::ui {

void Paragraph::render(Buffer& buffer, Rect area) const {
    area = area.intersection(buffer.area());
    if (area.empty()) return;
    buffer.set_style(area, style);
    Rect text_area = area;
    if (block) {
        block->render(buffer, area);
        text_area = Block::inner(area);
    }
    // Lines beyond the text area's height are dropped, not wrapped or scrolled.
    const std::size_t rows = std::min<std::size_t>(lines.size(), text_area.height);
    for (std::size_t i = 0; i < rows; ++i) {
        render_line(buffer, text_area.x, static_cast<std::uint16_t>(text_area.y + i), text_area.width, lines[i]);
    }
}

}  // namespace kelvaro::ui
