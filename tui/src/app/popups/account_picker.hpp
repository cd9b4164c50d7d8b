#pragma once
// The account picker popup (Mode::AccountPicker): the highlighted row is
// App::picker_index. "a" opens it on the current account; Up/Down or k/j
// move (wrapping), Enter switches, Esc or q close.

#include "ui/buffer.hpp"
#include "ui/key.hpp"
#include "ui/rect.hpp"

namespace kelvaro::app {

struct App;

// "a" on the main screen: "Not connected" / "No accounts available", else
// opens the picker on the current account.
void open_account_picker(App& app);
// A key press while the picker is open.
void picker_key(App& app, const ui::KeyEvent& key);
// Draws the popup over `area` (the whole screen).
void render_account_picker(ui::Buffer& buffer, ui::Rect area, const App& app);

}  // namespace kelvaro::app
