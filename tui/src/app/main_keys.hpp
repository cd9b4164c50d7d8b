#pragma once
// The keyboard of the main screen: selection, focus, the letter commands and
// the hotkeys (hotkeys.hpp) for every key no command takes.

#include "ui/key.hpp"

namespace kelvaro::app {

struct App;

// Handles one key press on the main screen; true when the program is to end.
bool normal_key(App& app, const ui::KeyEvent& key);

}  // namespace kelvaro::app
