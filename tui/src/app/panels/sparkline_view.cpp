/*
 * Turns the active symbol's PriceTrail into a row of block glyphs. column_prices samples the price
 * known at the end of each of N equal time slices of the trail's span. sparkline_levels scales
 * those prices between their lowest and highest into levels 0 to 7. sparkline_spans turns the
 * levels into styled spans, merging neighbours of one style. render_quote_sparkline fits the
 * result into the blank tail of the quote line, and sparkline_row builds the ladder's first row
 * with the label, the last price and, when there is room, the high and low.
 */
#include "app/panels/sparkline_view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/draw/render_bands.hpp"
#include "app/draw/render_text.hpp"
#include "app/market/market_text.hpp"

namespace kelvaro::app {
namespace {

using model::PriceTrail;
using ui::Color;

// Indexed by level, 0 the lowest block and 7 the full one; the levels are clamped to 0 to 7, so
// each is a valid index.
constexpr std::array<std::string_view, 8> kSparkBlocks{"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
constexpr std::uint8_t kFlatLevel = 3;  // ▄
// Caps the blocks of the ladder row, however wide the panel.
constexpr std::uint16_t kPanelSparklineMax = 60;

// The last price known at the end of each column, oldest column first.
std::vector<std::optional<double>> column_prices(const PriceTrail& trail, std::size_t columns) {
    std::vector<std::optional<double>> prices(columns);
    const model::BoundedRing<model::TrailPoint>& points = trail.points();
    const std::int64_t span = sparkline_span_ms(trail);
    // start is window_end minus the span, so the columns cover only the time from the oldest
    // point, or from the window start if that is later, up to window_end.
    const std::int64_t start = trail.window_end() - span;
    const auto count = static_cast<std::int64_t>(columns);
    std::size_t next = 0;
    std::optional<double> current;
    for (std::size_t column = 0; column < columns; ++column) {
        // Multiplying before dividing spreads the integer remainder over the columns: with a
        // 300000 ms span and 8 columns, column 0 ends at start+37500 and column 7 at window_end.
        const std::int64_t column_end = start + span * (static_cast<std::int64_t>(column) + 1) / count;
        while (next < points.size() && points[next].time < column_end) current = points[next++].last;
        prices[column] = current;
    }
    return prices;
}

ui::Style spark_style(bool newest) { return newest ? ui::bold(ui::fg(Color::Yellow)) : ui::fg(Color::Cyan); }

}  // namespace

std::int64_t sparkline_span_ms(const PriceTrail& trail) {
    if (trail.empty()) return 0;
    // Capped at kWindowMs; for a younger trail it is the time from its oldest point to window_end.
    return std::min(PriceTrail::kWindowMs, trail.window_end() - trail.points().front().time);
}

std::string sparkline_span_text(const PriceTrail& trail) {
    const std::int64_t span = sparkline_span_ms(trail);
    // E.g. 150000 ms gives "2m" (truncated) and 47500 ms gives "47s"; under a second the label
    // still reads "1s", never "0s".
    if (span >= 60'000) return fmt::format("{}m", span / 60'000);
    return fmt::format("{}s", std::max<std::int64_t>(1, span / 1000));
}

std::vector<std::optional<std::uint8_t>> sparkline_levels(const PriceTrail& trail, std::size_t columns) {
    std::vector<std::optional<std::uint8_t>> levels(columns);
    // Zero columns or an empty trail leave every level nullopt.
    if (columns == 0 || trail.empty()) return levels;
    const std::vector<std::optional<double>> prices = column_prices(trail, columns);
    double low = 0.0;
    double high = 0.0;
    // The first priced column seeds both low and high.
    bool any = false;
    for (const std::optional<double>& price : prices) {
        if (!price) continue;
        low = any ? std::min(low, *price) : *price;
        high = any ? std::max(high, *price) : *price;
        any = true;
    }
    const double span = high - low;
    for (std::size_t column = 0; column < columns; ++column) {
        if (!prices[column]) continue;
        // Written as a negation so that a NaN span also counts as flat. The tolerance scales with
        // the price, at least 1e-12, so that an unchanging price draws level 3 rather than jumping
        // between the ends on rounding noise.
        if (!(span > 1e-12 * std::max(1.0, std::fabs(high)))) {
            levels[column] = kFlatLevel;
            continue;
        }
        // E.g. low 188.90, high 190.10, span 1.20: a price of 189.50 gives 0.6/1.2*7 = 3.5,
        // rounded to 4. The clamp keeps results that round past the ends within 0 to 7.
        const double scaled = std::round((*prices[column] - low) / span * 7.0);
        levels[column] = static_cast<std::uint8_t>(std::clamp(scaled, 0.0, 7.0));
    }
    return levels;
}

std::vector<ui::Span> sparkline_spans(const PriceTrail& trail, std::size_t columns) {
    const std::vector<std::optional<std::uint8_t>> levels = sparkline_levels(trail, columns);
    std::vector<ui::Span> spans;
    for (std::size_t column = 0; column < levels.size(); ++column) {
        // Only the last column, the newest price, is bold yellow; a column with no price keeps the
        // default style even there.
        const bool newest = column + 1 == levels.size();
        // Columns without a price become unstyled spaces, so they never merge into a coloured
        // span.
        const std::string_view glyph = levels[column] ? kSparkBlocks[*levels[column]] : std::string_view(" ");
        const ui::Style style = levels[column] ? spark_style(newest) : ui::Style{};
        // Cells of one style share a span.
        if (!spans.empty() && spans.back().style == style) {
            spans.back().content += glyph;
        } else {
            spans.push_back({std::string(glyph), style});
        }
    }
    return spans;
}

const PriceTrail* active_trail(const App& app) {
    if (!app.active_symbol) return nullptr;
    const auto found = app.state.trails.find(*app.active_symbol);
    // Null without an active symbol, without a trail for it, or with an empty one, so a non-null
    // result always has points.
    if (found == app.state.trails.end() || found->second.empty()) return nullptr;
    return &found->second;
}

void render_quote_sparkline(ui::Buffer& buffer, ui::Rect quote_line, const App& app) {
    const PriceTrail* trail = active_trail(app);
    // Clipping to the buffer keeps the scan below within cells the buffer holds.
    const ui::Rect line = quote_line.intersection(buffer.area());
    if (trail == nullptr || line.empty()) return;
    // One past the last cell the quote line drew into.
    std::uint32_t used = line.x;
    // Scans leftwards from the right end for the first non-default cell; used stays at line.x when
    // the whole line is blank.
    for (std::uint32_t x = line.right(); x > line.x; --x) {
        if (buffer.at(static_cast<std::uint16_t>(x - 1), line.y) != ui::Cell{}) {
            used = x;
            break;
        }
    }
    // Two blank cells after the quote line, the label (" 5m ", "47s "), the
    // blocks, one blank cell at the end.
    constexpr std::uint32_t kGap = 2;
    constexpr std::uint32_t kLabel = 4;
    constexpr std::uint32_t kEnd = 1;
    // E.g. a line whose last drawn cell leaves used 50 columns short of the right edge: 50 is at
    // least 2+4+8+1 = 15, so blocks = min(30, 50-7) = 30.
    const std::uint32_t room = line.right() - used;
    if (room < kGap + kLabel + kQuoteSparklineMin + kEnd) return;
    const std::uint32_t blocks = std::min<std::uint32_t>(kQuoteSparklineMax, room - kGap - kLabel - kEnd);
    // The span text is right-aligned in three cells plus a space, the four kLabel cells: " 5m " or
    // "47s ".
    std::vector<ui::Span> spans{{fmt::format("{:>3} ", sparkline_span_text(*trail)), ui::fg(Color::DarkGray)}};
    for (ui::Span& span : sparkline_spans(*trail, blocks)) spans.push_back(std::move(span));
    // blocks is at most room minus the gap, the label and the end, so target.x is at least used +
    // kGap and never overwrites the quote.
    const ui::Rect target{.x = static_cast<std::uint16_t>(line.right() - kEnd - blocks - kLabel),
                          .y = line.y,
                          .width = static_cast<std::uint16_t>(kLabel + blocks),
                          .height = 1};
    draw_line(buffer, target, ui::Line(std::move(spans)));
}

ui::Line sparkline_row(const App& app, std::uint16_t width) {
    const PriceTrail* trail = active_trail(app);
    const ui::Style label_style = ui::fg(Color::DarkGray);
    if (trail == nullptr) return ui::Line(" no prices yet", label_style);
    const std::string label = fmt::format(" {}{} ", sparkline_span_text(*trail),
                                          trail->source() == PriceTrail::Source::Mids ? " mid" : "");
    const std::string last = " " + market_price_text(trail->last().value_or(0.0));
    const std::optional<model::PriceRange> range = trail->range();
    const std::string high_low =
        range ? fmt::format("  H {} L {}", market_price_text(range->high), market_price_text(range->low)) : "";
    // fixed is the label, the last price and one trailing cell; char_count counts characters
    // rather than bytes.
    const std::size_t fixed = char_count(label) + char_count(last) + 1;
    std::size_t blocks = width > fixed ? width - fixed : 0;
    // E.g. width 60, label " 5m " and last " 189.55": fixed 12 leaves 48 cells. "  H 190.10 L
    // 188.90" takes 19, and 48 is at least 19+8, so the range shows and 29 blocks remain. Below 27
    // free cells the range is dropped and every cell goes to the blocks.
    const bool with_range = blocks >= char_count(high_low) + kQuoteSparklineMin;
    if (with_range) blocks -= char_count(high_low);
    blocks = std::min<std::size_t>(blocks, kPanelSparklineMax);
    std::vector<ui::Span> spans{{label, label_style}};
    for (ui::Span& span : sparkline_spans(*trail, blocks)) spans.push_back(std::move(span));
    spans.push_back({last, ui::bold(ui::fg(Color::Yellow))});
    if (with_range) spans.push_back({high_low, label_style});
    return ui::Line(std::move(spans));
}

}  // namespace kelvaro::app
