#pragma once
// The reason of a rejected order on the status line: when the trader selects
// a REJECTED order in the orders table (or the selected order turns
// REJECTED), the status line says why, once — the table's Reason column may
// be too narrow for it, or left out on a small screen.

namespace kelvaro::app {

struct App;

// Per frame, after the selections followed their rows.
void show_selected_rejection(App& app);

}  // namespace kelvaro::app
