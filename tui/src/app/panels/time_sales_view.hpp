#pragma once
// The time & sales of the active symbol (the state's PrintHistory), newest
// on top:
//
//  Time              Price    Size  Exch
//  14:03:07.123     189.60     100  NSDQ      green: at or above the ask
//  14:03:06.950     189.55      25  ARCA      white: between bid and ask
//  14:03:06.001     189.50     300  BATS      red: at or below the bid
//
// The time is the exchange's, as UTC time of day with milliseconds (the
// orders table shows the broker's UTC time too). The colour compares the
// print with the quote the state held when the print came.
// Without prints: "no prints yet", or "no time & sales for this broker" when
// the subscription failed (market_feeds.hpp).

#include <cstdint>

#include "ui/buffer.hpp"
#include "ui/rect.hpp"
#include "ui/text.hpp"

namespace kelvaro::model {
struct Print;
}

namespace kelvaro::app {

struct App;

// The side panel's time & sales: a grey box titled " Time & Sales AAPL (n) ".
void render_time_sales_panel(ui::Buffer& buffer, ui::Rect area, const App& app);
// The popup (Mode::TimeSales) over the whole screen `area`, with its key help.
void render_time_sales_popup(ui::Buffer& buffer, ui::Rect area, const App& app);

// One row of the list.
ui::Line print_line(const model::Print& print);

}  // namespace kelvaro::app
