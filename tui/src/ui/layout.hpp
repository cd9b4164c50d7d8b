#pragma once
// Vertical split of an area into bands by Length, Min and Percentage
// constraints, one band per constraint, top to bottom, each as wide as the area.
//
// The rule, for an area of height H:
// 1. Each band wants a size: Length n and Min n want n rows, Percentage p wants
//    floor(H * p / 100) rows.
// 2. When the wanted sizes add up to more than H the bands shrink until they
//    fit: Min bands first, then Percentage bands, then Length bands; within each
//    kind the lowest band gives up its rows first, down to 0 before the band
//    above it shrinks. Bands never overflow the area and never get a negative size.
// 3. When they add up to less than H the spare rows are shared evenly among the
//    Min bands, the last Min band taking the remainder of the division; with no
//    Min band the last band takes all spare rows.
// So the bands always fill the area exactly; a zero-height area gives bands of
// height 0 at area.y. No constraints give no bands.

#include <cstdint>
#include <span>
#include <vector>

#include "ui/rect.hpp"

namespace kelvaro::ui {

struct Constraint {
    enum class Kind { Length, Min, Percentage };
    Kind kind;
    std::uint16_t value;

    static constexpr Constraint length(std::uint16_t n) { return {Kind::Length, n}; }
    static constexpr Constraint min(std::uint16_t n) { return {Kind::Min, n}; }
    static constexpr Constraint percentage(std::uint16_t p) { return {Kind::Percentage, p}; }
};

std::vector<Rect> split_vertical(Rect area, std::span<const Constraint> constraints);

}  // namespace kelvaro::ui
