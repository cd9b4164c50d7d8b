/*
 * Stores the screen as a row-major vector of cells over an absolute rectangle and writes text into
 * it glyph by glyph. set_string decodes text with next_glyph. write_glyph fills a lead cell plus
 * continuation cells for a wide glyph. detach_wide runs before each write or reset so no wide
 * character keeps only one of its halves. Every cell access goes through index, which stops the
 * program on a coordinate outside the area.
 */
#include "ui/buffer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "ui/glyph.hpp"

namespace kelvaro::ui {
namespace {

constexpr std::uint32_t kCoordinateLimit = 0xFFFF;

// Cuts the area so that every cell has a 16-bit coordinate and the column
// after the last one still fits in 16 bits.
Rect addressable(Rect area) {
    // Example: an area at x = 65530 with width 20 is cut to width 5, so right() is 65535 and still
    // fits in 16 bits.
    const auto max_width = kCoordinateLimit - area.x;
    const auto max_height = kCoordinateLimit - area.y;
    area.width = static_cast<std::uint16_t>(std::min<std::uint32_t>(area.width, max_width));
    area.height = static_cast<std::uint16_t>(std::min<std::uint32_t>(area.height, max_height));
    return area;
}

// Only continuation cells have an empty symbol, since a default cell holds a space and write_glyph
// clears the symbol on purpose.
bool is_continuation(const Cell& cell) { return cell.symbol.empty(); }

}  // namespace

void Cell::apply(const Style& style) {
    if (style.fg) fg = *style.fg;
    if (style.bg) bg = *style.bg;
    // A style can only turn bold on; it never clears it.
    if (style.bold) bold = true;
}

std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        width += next_glyph(text, pos).width;
    }
    return width;
}

Buffer::Buffer(Rect area) { resize(area); }

void Buffer::resize(Rect area) {
    area_ = addressable(area);
    cells_.assign(area_.area(), Cell{});
}

bool Buffer::contains(std::uint16_t x, std::uint16_t y) const {
    return x >= area_.x && x < area_.right() && y >= area_.y && y < area_.bottom();
}

std::size_t Buffer::index(std::uint16_t x, std::uint16_t y) const {
    if (!contains(x, y)) {
        std::fprintf(stderr, "ui::Buffer: cell (%u, %u) outside the buffer\n", unsigned{x}, unsigned{y});
        std::abort();
    }
    const auto row = static_cast<std::size_t>(y - area_.y);
    const auto column = static_cast<std::size_t>(x - area_.x);
    // Example: in an area at (10, 5) with width 80, cell (12, 7) is at 2 × 80 + 2 = 162.
    return row * area_.width + column;
}

Cell& Buffer::at(std::uint16_t x, std::uint16_t y) { return cells_[index(x, y)]; }
const Cell& Buffer::at(std::uint16_t x, std::uint16_t y) const { return cells_[index(x, y)]; }

void Buffer::detach_wide(std::uint32_t x, std::uint16_t y, std::uint32_t width) {
    const auto first = static_cast<std::uint16_t>(x);
    // Writing over a continuation cell orphans the lead to its left, which is turned into a blank.
    if (is_continuation(at(first, y)) && x > area_.x) {
        at(static_cast<std::uint16_t>(x - 1), y).symbol = " ";
    }
    const std::uint32_t end = x + width;
    // A continuation cell just past the written span belongs to a wide character whose lead is
    // being overwritten, so it is blanked as well.
    if (end < area_.right() && is_continuation(at(static_cast<std::uint16_t>(end), y))) {
        at(static_cast<std::uint16_t>(end), y).symbol = " ";
    }
}

void Buffer::write_glyph(std::uint32_t x, std::uint16_t y, std::string_view symbol, std::uint32_t width,
                         const Style& style) {
    detach_wide(x, y, width);
    Cell& lead = at(static_cast<std::uint16_t>(x), y);
    lead.symbol = symbol;
    lead.apply(style);
    // Continuation cells copy the lead's colours and boldness, so the whole wide character carries
    // one style.
    for (std::uint32_t k = 1; k < width; ++k) {
        Cell& continuation = at(static_cast<std::uint16_t>(x + k), y);
        continuation = lead;
        continuation.symbol.clear();
    }
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                                 std::uint16_t max_width) {
    if (!contains(x, y)) return x;
    // The 32-bit sum keeps x + max_width from wrapping past 65535.
    const std::uint32_t limit = std::min<std::uint32_t>(area_.right(), std::uint32_t{x} + max_width);
    std::uint32_t column = x;
    std::optional<std::uint32_t> last_written;  // column of the last character drawn
    for (std::size_t pos = 0; pos < text.size();) {
        const Glyph glyph = next_glyph(text, pos);
        if (glyph.control) continue;
        if (glyph.width == 0) {
            // A zero-width mark with no drawn glyph before it has nothing to join and is dropped.
            if (last_written) at(static_cast<std::uint16_t>(*last_written), y).symbol += glyph.bytes;
            continue;
        }
        // Example: a width-2 glyph at column 9 with limit 10 would end at 11, so the text stops
        // there and 9 is returned.
        if (column + glyph.width > limit) break;
        write_glyph(column, y, glyph.bytes, glyph.width, style);
        last_written = column;
        column += glyph.width;
    }
    return static_cast<std::uint16_t>(column);
}

void Buffer::set_style(Rect area, const Style& style) {
    const Rect target = area.intersection(area_);
    for (std::uint32_t y = target.y; y < target.bottom(); ++y) {
        for (std::uint32_t x = target.x; x < target.right(); ++x) {
            at(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)).apply(style);
        }
    }
}

void Buffer::reset(Rect area) {
    const Rect target = area.intersection(area_);
    if (target.empty()) return;
    for (std::uint32_t y = target.y; y < target.bottom(); ++y) {
        const auto row = static_cast<std::uint16_t>(y);
        // Detaches first, while the cells at the edges still show which wide characters cross
        // them.
        detach_wide(target.x, row, target.width);
        for (std::uint32_t x = target.x; x < target.right(); ++x) {
            at(static_cast<std::uint16_t>(x), row) = Cell{};
        }
    }
}

std::string Buffer::row_text(std::uint16_t y) const {
    std::string text;
    if (y < area_.y || y >= area_.bottom()) return text;
    for (std::uint32_t x = area_.x; x < area_.right(); ++x) {
        text += at(static_cast<std::uint16_t>(x), y).symbol;
    }
    return text;
}

std::vector<std::string> Buffer::lines() const {
    std::vector<std::string> rows;
    rows.reserve(area_.height);
    for (std::uint32_t y = area_.y; y < area_.bottom(); ++y) {
        rows.push_back(row_text(static_cast<std::uint16_t>(y)));
    }
    return rows;
}

}  // namespace kelvaro::ui
