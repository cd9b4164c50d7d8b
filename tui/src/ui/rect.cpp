/*
 * Computes the overlap of two rectangles in 32-bit arithmetic, so edges past 65535 do not wrap.
 */
#include "ui/rect.hpp"

#include <algorithm>

namespace kelvaro::ui {

Rect Rect::intersection(const Rect& other) const {
    const std::uint32_t left = std::max(x, other.x);
    const std::uint32_t top = std::max(y, other.y);
    const std::uint32_t right_edge = std::min(right(), other.right());
    const std::uint32_t bottom_edge = std::min(bottom(), other.bottom());
    // Disjoint edges give 0 instead of wrapping: spans 0..10 and 12..20 give left 12, right 10,
    // width 0.
    const std::uint32_t w = right_edge > left ? right_edge - left : 0;
    const std::uint32_t h = bottom_edge > top ? bottom_edge - top : 0;
    // Both sizes are at most the smaller rectangle's, so they fit.
    return Rect{static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(w),
                static_cast<std::uint16_t>(h)};
}

}  // namespace kelvaro::ui
