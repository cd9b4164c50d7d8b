#pragma once
// The message log popup: its keys and its drawing.
//
// Keys: ↑↓/jk scroll one line, Left/Right a page, Esc, q or l close. The
// popup follows the newest entry until the trader scrolls up; scrolling back
// to the end follows again.

#include "ui/buffer.hpp"
#include "ui/key.hpp"
#include "ui/rect.hpp"

namespace kelvaro::app {

struct App;

void open_message_log(App& app);
void message_log_key(App& app, const ui::KeyEvent& key);
// Draws the popup over `area` (the whole screen).
void render_message_log(ui::Buffer& buffer, ui::Rect area, const App& app);

}  // namespace kelvaro::app
