#pragma once
// The pieces of the screen, each drawn into its own rectangle.

#include <cstddef>
#include <string>

#include "ui/buffer.hpp"
#include "ui/rect.hpp"
#include "ui/text.hpp"
#include "ui/widgets.hpp"

namespace kelvaro::app {

struct App;

void render_header(ui::Buffer& buffer, ui::Rect area, const App& app);
void render_metrics(ui::Buffer& buffer, ui::Rect area, const App& app);
void render_quote_line(ui::Buffer& buffer, ui::Rect area, const App& app);
// Positions above orders; only the two table states change.
void render_tables(ui::Buffer& buffer, ui::Rect area, App& app);
void render_status_line(ui::Buffer& buffer, ui::Rect area, const App& app);
// The popup of the current mode, if any, over the whole screen `area`.
void render_popup(ui::Buffer& buffer, ui::Rect area, const App& app);

// A rectangle of the given size centred in `area`, cut to fit.
ui::Rect popup_rect(std::uint16_t width, std::uint16_t height, ui::Rect area);
// Blanks `area`, draws a cyan border with `title` and returns the inner area.
ui::Rect popup_frame(ui::Buffer& buffer, ui::Rect area, std::string title);
// Draws one line of spans at the top of `area`.
void draw_line(ui::Buffer& buffer, ui::Rect area, ui::Line line);
// The row `index` (0 = top) of `area`, one row high; empty when outside.
ui::Rect row_of(ui::Rect area, std::size_t index);

// The rows of a table that are built in full on this draw: a range that
// surely contains every row the table widget can show, whatever scrolling it
// does to keep the selection visible. Rows outside it are left blank.
struct RowWindow {
    std::size_t begin = 0;
    std::size_t end = 0;
};
RowWindow rows_to_build(const ui::TableState& state, std::size_t row_count, ui::Rect table_area);

}  // namespace kelvaro::app
