/*
 * Splits an area into stacked rows: split_vertical asks wanted_size for each band's rows, then
 * takes the excess back through shrink one kind at a time, or hands out the shortfall through
 * grow, and stacks the bands down from area.y.
 */
#include "ui/layout.hpp"

#include <algorithm>
#include <cstddef>

namespace kelvaro::ui {
namespace {

using Kind = Constraint::Kind;

std::uint32_t wanted_size(const Constraint& constraint, std::uint32_t height) {
    // Example: height 25 at 50 percent gives 25 * 50 / 100 = 12 rows; the product of two 16-bit
    // values fits in 32 bits.
    if (constraint.kind == Kind::Percentage) return height * constraint.value / 100;
    return constraint.value;
}

// Takes up to `deficit` rows from the bands of `kind`, the lowest band first.
void shrink(std::vector<std::uint32_t>& sizes, std::span<const Constraint> constraints, Kind kind,
            std::uint64_t& deficit) {
    // Counts i down from the last index, so the bottom band is visited first; stops once nothing
    // is left to take.
    for (std::size_t i = sizes.size(); i-- > 0 && deficit > 0;) {
        if (constraints[i].kind != kind) continue;
        const auto taken = static_cast<std::uint32_t>(std::min<std::uint64_t>(sizes[i], deficit));
        sizes[i] -= taken;
        deficit -= taken;
    }
}

// Shares `spare` rows evenly among the Min bands, the remainder to the last of
// them; without Min bands the last band takes them all.
void grow(std::vector<std::uint32_t>& sizes, std::span<const Constraint> constraints, std::uint32_t spare) {
    std::vector<std::size_t> min_bands;
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        if (constraints[i].kind == Kind::Min) min_bands.push_back(i);
    }
    // sizes.back() exists because split_vertical returns early when there are no constraints.
    if (min_bands.empty()) {
        sizes.back() += spare;
        return;
    }
    const auto count = static_cast<std::uint32_t>(min_bands.size());
    for (const std::size_t i : min_bands) sizes[i] += spare / count;
    // Example: 7 spare rows over 3 Min bands give each 2, and the last one the remaining 1.
    sizes[min_bands.back()] += spare % count;
}

}  // namespace

std::vector<Rect> split_vertical(Rect area, std::span<const Constraint> constraints) {
    if (constraints.empty()) return {};
    const std::uint32_t height = area.height;
    std::vector<std::uint32_t> sizes;
    // Summed in 64 bits so that many large bands cannot wrap the total.
    std::uint64_t total = 0;
    for (const Constraint& constraint : constraints) {
        sizes.push_back(wanted_size(constraint, height));
        total += sizes.back();
    }
    if (total > height) {
        std::uint64_t deficit = total - height;
        for (const Kind kind : {Kind::Min, Kind::Percentage, Kind::Length}) shrink(sizes, constraints, kind, deficit);
    } else {
        grow(sizes, constraints, static_cast<std::uint32_t>(height - total));
    }
    std::vector<Rect> bands;
    std::uint32_t top = area.y;
    for (const std::uint32_t size : sizes) {
        bands.push_back(Rect{area.x, static_cast<std::uint16_t>(top), area.width, static_cast<std::uint16_t>(size)});
        top += size;
    }
    return bands;
}

}  // namespace kelvaro::ui
