#pragma once
// A rectangle of terminal cells.

#include <cstdint>

namespace kelvaro::ui {

struct Rect {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    bool empty() const { return width == 0 || height == 0; }
    std::uint32_t area() const { return std::uint32_t{width} * height; }
    std::uint32_t right() const { return std::uint32_t{x} + width; }    // one past the last column
    std::uint32_t bottom() const { return std::uint32_t{y} + height; }  // one past the last row
    // The part of this rectangle that lies inside `other` (empty when they do not meet).
    Rect intersection(const Rect& other) const;

    bool operator==(const Rect&) const = default;
};

}  // namespace kelvaro::ui
