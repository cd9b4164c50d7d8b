/*
 * Checks split_vertical, which cuts a Rect into horizontal bands stacked top to bottom, one per
 * Constraint of length, min or percentage. Each case gives constraints and an area height and
 * expects band heights. Every case also checks that the bands start at the area's top, match its x
 * and width, and together end exactly at area.bottom().
 */
#include "ui/layout.hpp"

#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvaro::ui {
namespace {

using C = Constraint;

// Reduces bands to their heights so a case can state its expectation as one short list.
std::vector<std::uint16_t> heights(const std::vector<Rect>& bands) {
    std::vector<std::uint16_t> result;
    for (const Rect& band : bands) result.push_back(band.height);
    return result;
}

TEST(SplitVertical, SizesBandsByTheShrinkAndSpareRowRules) {
    const std::vector<C> screen{C::length(1), C::length(4), C::length(1), C::min(6), C::length(1)};
    const std::vector<C> tables{C::percentage(40), C::percentage(60)};
    struct Case {
        std::string name;
        std::vector<C> constraints;
        std::uint16_t height;
        std::vector<std::uint16_t> expected;
    };
    // Worked numbers: screen at 30 has fixed rows 1+4+1+1 = 7, so the min band gets 30 - 7 = 23.
    // Tables at 7 floor 40% to 2 and 60% to 4, and the spare row goes to the last band, giving 5.
    // Three min/length bands at 11 leave 11 - 4 = 7 spare rows, split 3 and 4.
    const std::vector<Case> cases{
        {"spare rows to the min band", screen, 30, {1, 4, 1, 23, 1}},
        {"exact fit", screen, 13, {1, 4, 1, 6, 1}},
        {"min band shrinks first", screen, 8, {1, 4, 1, 1, 1}},
        {"then lengths from the bottom", screen, 3, {1, 2, 0, 0, 0}},
        {"zero height", screen, 0, {0, 0, 0, 0, 0}},
        {"percentages exact", tables, 10, {4, 6}},
        {"percentage floors, spare to last", tables, 7, {2, 5}},
        {"percentage of a single row", tables, 1, {0, 1}},
        {"spare shared by min bands", {C::min(1), C::length(2), C::min(1)}, 11, {4, 2, 5}},
        {"percentages shrink before lengths", {C::length(3), C::percentage(100), C::length(3)}, 4, {3, 0, 1}},
        {"lowest min band shrinks first", {C::min(3), C::min(3)}, 4, {3, 1}},
        {"percentage over one hundred", {C::percentage(150), C::length(2)}, 4, {2, 2}},
        {"no min band: last takes spare", {C::length(1), C::length(1)}, 5, {1, 4}},
    };
    for (const auto& c : cases) {
        // A nonzero origin shows that band positions are offsets from area.y, not from zero.
        const Rect area{3, 7, 20, c.height};
        const std::vector<Rect> bands = split_vertical(area, c.constraints);
        EXPECT_EQ(heights(bands), c.expected) << c.name;
        // Bands are stacked from area.y, as wide as the area, and fill it exactly.
        std::uint32_t top = area.y;
        for (const Rect& band : bands) {
            EXPECT_EQ(band.y, top) << c.name;
            EXPECT_EQ(band.x, area.x) << c.name;
            EXPECT_EQ(band.width, area.width) << c.name;
            top += band.height;
        }
        // Stacking and filling exactly means no row is left uncovered or covered twice, even when
        // heights shrink to zero.
        EXPECT_EQ(top, area.bottom()) << c.name;
    }
}

TEST(SplitVertical, NoConstraintsGiveNoBands) {
    // An empty constraint list yields no bands, not one band covering the area.
    EXPECT_TRUE(split_vertical(Rect{0, 0, 10, 10}, {}).empty());
}

}  // namespace
}  // namespace kelvaro::ui
