#pragma once
// The keys that bring kelvaro-tui from its first frame to a warm order path:
// connect, make the symbol of a long position the active one, and place a
// few orders. Each step checks its outcome in the simulator's record of
// received requests.

#include <cstdint>
#include <string>
#include <string_view>

#include "model/error.hpp"
#include "pty_program.hpp"
#include "sim_control.hpp"

namespace kelvaro::bench {

inline constexpr std::string_view ORDER_PATH = "/api/orders/single";
inline constexpr std::string_view PRECHECK_PATH = "/api/prospectiveMetrics/orders/single";
inline constexpr std::string_view BUY_HOTKEY = "!";  // the default binding "Shift+!": limit buy of 1 at the ask

// Types "c" and waits until the simulator has kelvaro-tui's push connection.
model::Result<void> connect_tui(const PtyProgram& tui, const SimControl& sim);

// Moves the position selection ("j") until the hotkey buys a symbol whose
// position is long, and returns that symbol. Buys only add to a long
// position, so it keeps its row for the whole run; a short one would be
// bought flat, leave the table, and the selection would fall on another
// symbol whose quote kelvaro-tui does not have yet.
model::Result<std::string> activate_long_position(const PtyProgram& tui, const SimControl& sim);

// Places `count` orders with the buy hotkey, one at a time, each waited for.
// Returns the record's last sequence number once they have settled.
model::Result<std::int64_t> warm_up(const PtyProgram& tui, const SimControl& sim, int count);

}  // namespace kelvaro::bench
