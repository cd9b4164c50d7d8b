#pragma once
// The sparkline of the active symbol: its last 5 minutes of trade prices (or
// mid prices while no trade has come, model/price_trail.hpp) in one row of
// block characters ▁▂▃▄▅▆▇█, oldest at the left.
//
// The columns split the time the trail spans evenly: its 5-minute window, or
// less while the trail is younger (the label says how long: "5m", "2m",
// "47s"), so the picture fills its width from the first prices on. A column
// shows the last price known at its end (a column without a new price
// repeats the one before it). The blocks are scaled to the lowest and
// highest price drawn: the lowest is ▁, the highest █, a flat line ▄. The
// newest column is the last price: bold yellow, the others cyan.
//
// Where it shows: at the right end of the quote line when the quote and the
// hotkey labels leave room for it (it only takes cells they left blank, so it
// never pushes a label out), and on the first row of the depth ladder.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/price_trail.hpp"
#include "ui/buffer.hpp"
#include "ui/rect.hpp"
#include "ui/text.hpp"

namespace kelvaro::app {

struct App;

// The time the sparkline spans: the trail's window, or less while the trail
// is younger; 0 for an empty trail. And its label: "5m", "2m", "47s".
std::int64_t sparkline_span_ms(const model::PriceTrail& trail);
std::string sparkline_span_text(const model::PriceTrail& trail);
// The block level (0 = ▁ … 7 = █) of each of `columns` columns; nullopt for
// a column with no price (only when the trail is empty).
std::vector<std::optional<std::uint8_t>> sparkline_levels(const model::PriceTrail& trail, std::size_t columns);
// The `columns` cells of the sparkline as spans (blank cells as spaces).
std::vector<ui::Span> sparkline_spans(const model::PriceTrail& trail, std::size_t columns);

// The active symbol's trail, if it has one with prices.
const model::PriceTrail* active_trail(const App& app);

// Draws " 5m ▁▂▃…" right-aligned in the cells of the quote line that are
// still blank after it was drawn, when at least kQuoteSparklineMin blocks fit.
inline constexpr std::uint16_t kQuoteSparklineMin = 8;
inline constexpr std::uint16_t kQuoteSparklineMax = 30;
void render_quote_sparkline(ui::Buffer& buffer, ui::Rect quote_line, const App& app);

// The panel row " 5m ▁▂▃… 189.55  H 190.10 L 188.90" fitted to `width`
// (" 5m mid ▁▂▃…" for mids; the high and low only when there is room), or
// " no prices yet".
ui::Line sparkline_row(const App& app, std::uint16_t width);

}  // namespace kelvaro::app
