#pragma once
// Selection by identity. Each table remembers what the trader selected (the
// order's key, the position's code) rather than a row number: when an update
// re-sorts a list, the highlight follows that order or position wherever it
// went, and when it is gone nothing is selected (never a neighbour).
//
// The active symbol changes only on the trader's key press (select_row,
// focus changes), never because a list changed.

#include <optional>
#include <string>

#include "model/records.hpp"

namespace kelvaro::app {

struct App;

// What identifies a position row: its code (uid, else the key's position
// code), else its symbol.
std::string position_identity(const model::Position& position);

// The trader moved the focused table's highlight to `row` (or to nothing):
// remembers the row's identity and makes its symbol the active symbol.
void select_row(App& app, std::optional<std::size_t> row);

// After every update: puts each table's highlight on the row of its
// remembered identity, or on nothing when that row is gone.
void follow_selections(App& app);

// One symbol for every key: when the active symbol changed without the
// highlight (the "/" prompt), a highlight on a row of another symbol is
// cleared, so x, b and s never act on a symbol other than ! and C.
void clear_highlight_of_another_symbol(App& app);

// Makes the symbol of the focused table's selected row the active symbol and
// subscribes its quotes (only when it changed).
void activate_selected_symbol(App& app);

}  // namespace kelvaro::app
