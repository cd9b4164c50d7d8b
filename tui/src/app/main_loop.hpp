#pragma once
// The front end's loop: one turn prepares the state, draws and handles at most one key.

#include "model/error.hpp"
#include "ui/key.hpp"
#include "ui/terminal.hpp"

namespace kelvaro::app {

struct App;

// Hands a key press to the handler of the current mode; true when the program is to end.
bool handle_key(App& app, const ui::KeyEvent& key);

// Runs until the user quits (then disconnects); returns the terminal error that stopped it.
// A terminal that went away, like SIGTERM, SIGHUP and SIGINT, quits the same
// way and then ends the process by the signal (SIGHUP for a lost terminal).
model::Result<void> run_tui(App& app, ui::Terminal& terminal);

}  // namespace kelvaro::app
