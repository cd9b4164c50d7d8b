// Columns fitted to the screen: every column gets its minimum, the spare
// width goes by share, and a narrow screen leaves columns out by rank.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/draw/table_columns.hpp"

namespace kelvaro::app {
namespace {

// A: 4 characters, never left out; B: 6, left out first; C: 5, left out next
// and the largest share of the spare width.
constexpr std::array<ColumnSpec, 3> kThreeColumns{{
    {.header = "A", .min_chars = 4, .share = 1, .drop_rank = 0},
    {.header = "B", .min_chars = 6, .share = 1, .drop_rank = 2},
    {.header = "C", .min_chars = 5, .share = 2, .drop_rank = 1},
}};

struct FitCase {
    std::uint16_t inner_width;
    std::vector<std::size_t> shown;
    std::vector<std::uint16_t> percents;
};

TEST(TableColumns, FitTheirMinimumsShareTheRestAndLeaveOutByRank) {
    const std::vector<FitCase> cases{
        // 38 cells for columns: at least 11 %, 16 %, 14 %; the 59 % spare go
        // 1:1:2, and the 2 % the rounding kept back to C.
        {40, {0, 1, 2}, {25, 30, 45}},
        // 12 cells cannot hold 4 + 6 + 5: B goes; 13 cells hold A and C.
        {14, {0, 2}, {41, 59}},
        {6, {0}, {100}},
        // Too narrow even for A: it stays, cut at the edge.
        {2, {0}, {100}},
    };
    for (const FitCase& c : cases) {
        const FittedColumns fitted = fit_columns(kThreeColumns, c.inner_width);
        EXPECT_EQ(fitted.shown, c.shown) << c.inner_width;
        EXPECT_EQ(fitted.widths_percent, c.percents) << c.inner_width;
    }
}

// Whatever the width, a shown column holds its minimum and the columns with
// their gaps never pass the inner width (when they fit at all).
TEST(TableColumns, ShownColumnsHoldTheirMinimumWithinTheWidth) {
    for (std::uint16_t inner = 20; inner <= 240; ++inner) {
        const FittedColumns fitted = fit_columns(kThreeColumns, inner);
        const std::uint32_t avail = inner - static_cast<std::uint32_t>(fitted.shown.size() - 1);
        std::uint32_t used = 0;
        for (std::size_t i = 0; i < fitted.shown.size(); ++i) {
            const std::uint32_t width = avail * fitted.widths_percent[i] / 100;
            EXPECT_GE(width, kThreeColumns[fitted.shown[i]].min_chars) << "inner " << inner << ", column " << i;
            used += width;
        }
        EXPECT_LE(used, avail) << "inner " << inner;
    }
}

// The cells each shown column gets, as ui::Table lays the percentages out.
std::vector<std::uint32_t> column_cells(const FittedColumns& fitted, std::uint16_t inner) {
    const std::uint32_t avail = inner - static_cast<std::uint32_t>(fitted.shown.size() - 1);
    std::vector<std::uint32_t> cells;
    for (const std::uint16_t percent : fitted.widths_percent) cells.push_back(avail * percent / 100);
    return cells;
}

// A: a status-like column never cut; B and C as above. The widest values go
// first to whole values, the columns never left out first; only then by share.
constexpr std::array<ColumnSpec, 3> kValueColumns{{
    {.header = "A", .min_chars = 4, .share = 1, .drop_rank = 0, .never_cut = true},
    {.header = "B", .min_chars = 6, .share = 1, .drop_rank = 2},
    {.header = "C", .min_chars = 5, .share = 8, .drop_rank = 1},
}};

struct ValueCase {
    std::string name;
    std::uint16_t inner_width;
    std::vector<std::uint16_t> widest;
    std::vector<std::size_t> shown;
    std::vector<std::uint32_t> at_least;  // cells of each shown column
};

TEST(TableColumns, ValuesAreWholeWhileThereIsRoomAndANeverCutColumnNeedsItsWidest) {
    const std::vector<ValueCase> cases{
        // C's share would leave B at its minimum: B's 14-character value is whole first.
        {"RoomForEveryValue", 60, {4, 14, 5}, {0, 1, 2}, {4, 14, 5}},
        // No room for B's value: it is cut to what is left, never below its minimum.
        {"NoRoomForAllOfB", 24, {4, 14, 5}, {0, 1, 2}, {4, 6, 5}},
        // A's 12-character status is its minimum: B and C go before it is cut.
        {"StatusWiderThanItsMinimum", 20, {12, 6, 5}, {0, 2}, {12, 5}},
        {"StatusAlone", 13, {12, 6, 5}, {0}, {12}},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FittedColumns fitted = fit_columns(kValueColumns, c.inner_width, c.widest);
        ASSERT_EQ(fitted.shown, c.shown);
        const std::vector<std::uint32_t> cells = column_cells(fitted, c.inner_width);
        std::uint32_t used = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_GE(cells[i], c.at_least[i]) << "column " << i;
            used += cells[i];
        }
        EXPECT_LE(used + cells.size() - 1, c.inner_width);
    }
}

}  // namespace
}  // namespace kelvaro::app
