#pragma once
// Connecting, disconnecting and the per-turn bookkeeping of the main loop.

#include <optional>
#include <string>
#include <vector>

namespace kelvaro::app {

struct App;

void start_connect(App& app);
// One automatic attempt after a lost link (the plan is in app.reconnect).
void start_reconnect_attempt(App& app);
void do_disconnect(App& app);
// The symbols whose quotes the screen needs: `symbol`, the active symbol,
// the order form's symbol while the form is open, and the symbols of the
// first positions (position_quotes.hpp). An adapter may stop the quotes of
// every other symbol.
std::vector<std::string> quote_symbols_needed(const App& app, const std::string& symbol);
// Subscribes the symbol's quotes (with the others still needed) through the
// broker worker.
void subscribe_quotes(App& app, const std::string& symbol);
// Asks the broker once per session for the symbol's instrument description
// (its price tick among it), unless the state already has it.
void fetch_instrument_once(App& app, const std::string& symbol);

// Steps of the main loop's turn (frame_steps.hpp puts them in order).
void take_connect_result(App& app);
void drain_events(App& app);
// The trace lines written since the last turn go to the message log.
void take_trace_lines(App& app);

}  // namespace kelvaro::app
