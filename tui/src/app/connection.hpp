#pragma once
// Connecting, disconnecting, the per-turn bookkeeping of the main loop and the
// account picker.

#include <cstdint>
#include <string_view>
#include <utility>

#include "ui/key.hpp"

namespace kelvaro::app {

struct App;

void start_connect(App& app);
// One automatic attempt after a lost link (the plan is in app.reconnect).
void start_reconnect_attempt(App& app);
void do_disconnect(App& app);

// Loop steps before drawing, in order: connect result, events (journalled,
// then applied), session orders, selections, active symbol.
void take_connect_result(App& app);
void drain_events(App& app);
void keep_selections_valid(App& app);
void update_active_symbol(App& app);
// The trace lines written since the last turn go to the message log.
void take_trace_lines(App& app);
void prepare_frame(App& app);  // trace lines, connect result, reconnect, then the five steps above

// (start of today in America/New_York, now), in epoch milliseconds.
std::pair<std::int64_t, std::int64_t> today_order_range_ms();
// The start of the local day that contains `now_ms` in the named time zone, in
// epoch milliseconds; now_ms - 18 h when that midnight does not map to exactly
// one instant (or the zone is unknown).
std::int64_t local_day_start_ms(std::string_view zone_name, std::int64_t now_ms);

// A key press while the account picker is open.
void picker_key(App& app, const ui::KeyEvent& key);

}  // namespace kelvaro::app
