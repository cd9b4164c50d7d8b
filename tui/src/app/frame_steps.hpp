#pragma once
// The main loop's work before each frame is drawn, in order: trace lines,
// the worker's answers, connect result, reconnect, events (journalled, then
// applied), session orders, selections (which follow their orders and
// positions; the active symbol does not change here). Short locates are
// attributed to the current account right after the events; the symbol
// prompt's search goes out last, once the keys have paused.
//
// It lives above the rooms it calls (session, trading, orders, market,
// popups), so none of them has to include another to be stepped.

namespace kelvaro::app {

struct App;

void prepare_frame(App& app);

}  // namespace kelvaro::app
