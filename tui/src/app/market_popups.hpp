#pragma once
// The depth ladder and time & sales popups (Mode::DepthLadder,
// Mode::TimeSales): opening, closing and their keys.
//
// `o` toggles the depth ladder, `t` the time & sales, from the main screen
// and from either popup (the other popup's key switches to it). Esc and `q`
// close. The popups show the active symbol's market, so while one is open:
//   - j/k and ↑/↓ move the selection of the focused table, Tab switches the
//     focus (the popup follows the new active symbol);
//   - the hotkeys work as on the main screen (a price hotkey sends its order
//     for the symbol the popup names, with every guard of the main screen);
//   - the other command letters do nothing.
// The keys do the same at every width: on a screen of 140 columns and more,
// where the panels are on the side already, `o` and `t` still open the
// popup (larger, with its key help) over the screen.

#include "ui/key.hpp"

namespace kelvaro::app {

struct App;
enum class Mode;

// Opens `popup` (Mode::DepthLadder or Mode::TimeSales), or closes it when it
// is the open one.
void toggle_market_popup(App& app, Mode popup);
void market_popup_key(App& app, const ui::KeyEvent& key);

}  // namespace kelvaro::app
