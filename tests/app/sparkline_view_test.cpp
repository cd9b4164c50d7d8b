// The sparkline: columns over the five-minute window, block levels scaled to
// the lowest and highest price drawn, the last price marked, and its place
// on the quote line only where the line leaves room.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/market/market_text.hpp"
#include "app/panels/sparkline_view.hpp"
#include "market_fixture.hpp"

namespace kelvaro::app {
namespace {

using render_test::Look;
using render_test::look;
using render_test::Screen;
using ui::Color;
using Levels = std::vector<std::optional<std::uint8_t>>;

constexpr std::int64_t kSparkT0 = 1'714'572'000'000;

// One price per column of a `columns`-wide sparkline, filling the window.
model::PriceTrail trail_of(const std::vector<double>& prices) {
    model::PriceTrail trail;
    const std::int64_t step = model::PriceTrail::kWindowMs / static_cast<std::int64_t>(prices.size());
    for (std::size_t i = 0; i < prices.size(); ++i)
        trail.add_trade(kSparkT0 + static_cast<std::int64_t>(i) * step, prices[i]);
    return trail;
}

TEST(SparklineLevels, ScaledFromTheLowestToTheHighestPriceDrawn) {
    const model::PriceTrail trail = trail_of({10, 11, 12, 13, 14, 15, 16, 17});
    EXPECT_EQ(sparkline_levels(trail, 8), (Levels{0, 1, 2, 3, 4, 5, 6, 7}));
    // Half the columns: each shows the last price at its end.
    EXPECT_EQ(sparkline_levels(trail, 4), (Levels{0, 2, 5, 7}));
}

TEST(SparklineLevels, AFlatLineSitsInTheMiddle) {
    const model::PriceTrail trail = trail_of({5, 5, 5, 5});
    EXPECT_EQ(sparkline_levels(trail, 4), (Levels{3, 3, 3, 3}));
}

TEST(SparklineLevels, AYoungTrailIsStretchedOverTheWidthAndGapsRepeatThePrice) {
    model::PriceTrail trail;
    // A minute of prices: 10 at its start, 20 at its end.
    trail.add_trade(kSparkT0, 10.0);
    trail.add_trade(kSparkT0 + 59'000, 20.0);
    EXPECT_EQ(sparkline_span_ms(trail), 60'000);
    EXPECT_EQ(sparkline_span_text(trail), "1m");
    EXPECT_EQ(sparkline_levels(trail, 5), (Levels{0, 0, 0, 0, 7}));
    // One price: a flat line over the whole width.
    model::PriceTrail single;
    single.add_mid(kSparkT0, 5.0);
    EXPECT_EQ(sparkline_span_text(single), "1s");
    EXPECT_EQ(sparkline_levels(single, 4), (Levels{3, 3, 3, 3}));
}

TEST(SparklineLevels, AFullTrailSpansItsFiveMinutes) {
    model::PriceTrail trail;
    for (int second = 0; second < 900; ++second) trail.add_trade(kSparkT0 + second * 1000LL, 1.0 + second);
    EXPECT_EQ(sparkline_span_ms(trail), model::PriceTrail::kWindowMs);
    EXPECT_EQ(sparkline_span_text(trail), "5m");
    EXPECT_EQ(sparkline_span_text(trail_of({1, 2, 3})), "3m");  // 200 s and a bucket
    EXPECT_EQ(sparkline_span_ms(model::PriceTrail{}), 0);
}

TEST(SparklineLevels, NoColumnsOrNoPricesGiveNothingToDraw) {
    EXPECT_TRUE(sparkline_levels(trail_of({1, 2}), 0).empty());
    EXPECT_EQ(sparkline_levels(model::PriceTrail{}, 3), (Levels{std::nullopt, std::nullopt, std::nullopt}));
}

TEST(SparklineSpans, BlocksInCyanAndTheLastPriceBoldYellow) {
    const std::vector<ui::Span> spans = sparkline_spans(trail_of({10, 12, 14, 17}), 4);
    ASSERT_EQ(spans.size(), 2U);
    EXPECT_EQ(spans[0].content, "▁▃▅");
    EXPECT_EQ(spans[0].style, ui::fg(Color::Cyan));
    EXPECT_EQ(spans[1].content, "█");
    EXPECT_EQ(spans[1].style, ui::bold(ui::fg(Color::Yellow)));
}

TEST(QuoteSparkline, TakesOnlyTheRoomTheQuoteLineLeaves) {
    App app = market_test::market_app();
    App plain = market_test::empty_market_app();
    const std::string line_at_160 = Screen(plain, 160, 30).line(5);

    // At 120 columns the hotkey labels leave no room: the line is as before.
    EXPECT_EQ(Screen(app, 120, 30).line(5), Screen(plain, 120, 30).line(5));
    EXPECT_THAT(Screen(app, 120, 30).line(5), ::testing::EndsWith("S-C:½close  S-X:close"));

    // At 160 it follows the labels, right-aligned with one blank column at the end.
    const Screen wide(app, 160, 30);
    const std::string line = wide.line(5);
    EXPECT_THAT(line, ::testing::StartsWith(line_at_160 + "  "));
    // The prints span 4 min 51 s: " 4m ".
    const std::uint16_t label = *wide.column_of(5, "4m ");
    EXPECT_EQ(look(wide.cell(label, 5)), (Look{Color::DarkGray}));
    EXPECT_EQ(label + 3 + kQuoteSparklineMax, 159);  // 30 blocks, then the blank last column
    EXPECT_EQ(wide.text(5, 159, 160), " ");
    EXPECT_EQ(look(wide.cell(158, 5)), (Look{Color::Yellow, Color::Reset, true}));
    const auto newest = static_cast<std::uint16_t>(label + 3 + 29);
    EXPECT_EQ(look(wide.cell(newest, 5)), (Look{Color::Yellow, Color::Reset, true}));
    EXPECT_EQ(wide.text(5, 155, 159), "▇▇▆▇");
}

TEST(QuoteSparkline, AShortLineGetsTheSparklineWithinItsBounds) {
    App app = market_test::market_app();
    app.config.hotkeys.clear();
    const Screen screen(app, 80, 24);
    // The quote ends at column 42; the sparkline (30 blocks, the most it takes)
    // is right-aligned, three blank columns after the quote.
    EXPECT_THAT(screen.line(5), ::testing::StartsWith("  AAPL  Bid 189.50  Ask 189.60  Last 189.55   4m "));
    EXPECT_EQ(screen.text(5, 79, 80), " ");
    EXPECT_EQ(*screen.column_of(5, "4m "), 79 - 30 - 3);
}

TEST(MarketText, PricesSizesAndTimes) {
    EXPECT_EQ(market_price_text(189.5), "189.50");
    EXPECT_EQ(market_price_text(0.512), "0.5120");
    EXPECT_EQ(market_price_text(12.345), "12.3450");
    EXPECT_EQ(market_price_text(std::nan("")), "--");
    EXPECT_EQ(level_size_text(9'999'999), "9999999");
    EXPECT_EQ(level_size_text(12'345'678), "12.3M");
    EXPECT_EQ(level_size_text(4'500'000'000), "4.5B");
    EXPECT_EQ(print_size_text(100.0), "100");
    EXPECT_EQ(print_size_text(0.5), "0.5");
    EXPECT_EQ(print_size_text(1.23456), "1.235");
    EXPECT_EQ(print_time_text(kSparkT0 + 3'723'045), "15:02:03.045");
    EXPECT_EQ(print_time_text(0), "00:00:00.000");
    EXPECT_EQ(print_time_text(-1), "23:59:59.999");
}

}  // namespace
}  // namespace kelvaro::app
