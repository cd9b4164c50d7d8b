/*
 * Measures lines and draws one into a buffer row: render_line takes the start column from the
 * alignment, then writes spans left to right with set_string, each limited to the columns left.
 */
#include "ui/buffer.hpp"
#include "ui/text.hpp"
#include "ui/widgets.hpp"

namespace kelvaro::ui {

std::size_t Line::width() const {
    std::size_t total = 0;
    for (const Span& span : spans) total += display_width(span.content);
    return total;
}

namespace {

std::uint32_t line_start(const Line& line, std::uint16_t x, std::uint16_t width) {
    if (line.alignment == Alignment::Right) {
        const std::size_t needed = line.width();
        if (needed <= width) return std::uint32_t{x} + width - static_cast<std::uint32_t>(needed);
    }
    return x;
}

}  // namespace

void render_line(Buffer& buffer, std::uint16_t x, std::uint16_t y, std::uint16_t width, const Line& line) {
    // Kept in 32 bits so that x + width cannot wrap.
    const std::uint32_t end = std::uint32_t{x} + width;
    std::uint32_t column = line_start(line, x, width);
    for (const Span& span : line.spans) {
        if (column >= end) return;
        const auto room = static_cast<std::uint16_t>(end - column);
        const auto start = static_cast<std::uint16_t>(column);
        const std::uint16_t next =
            buffer.set_string(start, y, span.content, line.style.patched(span.style), room);
        // A span cut short ends the line: the next span must not close the gap.
        if (std::size_t{next} - start < display_width(span.content)) return;
        column = next;
    }
}

}  // namespace kelvaro::ui
