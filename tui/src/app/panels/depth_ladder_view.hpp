#pragma once
// The depth ladder of the active symbol (the state's MarketBook): asks above
// bids, the best ask just above the best bid with the spread between them.
//
//  5m ▁▂▃▄▅▆▇█ 189.55  H 190.10 L 188.90          sparkline (sparkline_view.hpp)
//     Own     Price    Size Bar                    header
//            189.80     300 ██████                 asks, rising away from the middle
//     S×5    189.70     120 ██▍                    own working sell at 189.70
//            189.60     900 ███████████████████    best ask: price black on red
//        spread 0.10  mid 189.55
//            189.50     400 ████████▌              best bid: price black on green
//     B×5    189.40     200 ████▎
//
// Each level: own working orders at that price (B×qty for buys, S×qty for
// sells, the remaining quantity of the session's non-final orders of the
// symbol with a limit price), the price, the size and a bar in eighths of a
// cell, proportional to the size against the largest size shown; the venues
// quoting the level follow on a wide panel. Asks are red, bids green.
// Up to 10 levels a side, as many as the height allows (the same number on
// both sides, so the spread row keeps its place). "+n own elsewhere" in the
// header counts own working orders whose price has no level on screen.
//
// Without levels the ladder says "no depth yet", or "no depth for this
// broker" (market_feeds.hpp says when).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/buffer.hpp"
#include "ui/rect.hpp"

namespace kelvaro::app {

struct App;

// The height of a ladder panel with 10 levels a side: borders, sparkline,
// header, 20 levels, spread.
inline constexpr std::uint16_t kLadderPanelFullHeight = 2 + 1 + 1 + 20 + 1;

// The side panel's ladder: a grey box titled " Depth AAPL ".
void render_depth_ladder_panel(ui::Buffer& buffer, ui::Rect area, const App& app);
// The popup (Mode::DepthLadder) over the whole screen `area`, with its key help.
void render_depth_ladder_popup(ui::Buffer& buffer, ui::Rect area, const App& app);

// An own working order as the ladder marks it.
struct OwnOrder {
    double price = 0.0;
    bool buy = true;
    double quantity = 0.0;
};
// The session's orders of `symbol` that are not final and have a limit price.
std::vector<OwnOrder> own_working_orders(const App& app, const std::string& symbol);

// The bar of a level: `size` against `largest`, in eighths of a cell over
// `width` cells (at least one eighth for a size above zero).
std::string depth_bar(std::int64_t size, std::int64_t largest, std::uint16_t width);

}  // namespace kelvaro::app
