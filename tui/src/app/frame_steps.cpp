/*
 * Runs the main loop's steps before a frame in a fixed order, each working on the shared App.
 */
#include "app/frame_steps.hpp"

#include <chrono>

#include "app/app.hpp"
#include "app/market/symbol_entry.hpp"
#include "app/orders/rejected_order_status.hpp"
#include "app/popups/short_locates.hpp"
#include "app/session/account_switch_wait.hpp"
#include "app/session/connect_progress_line.hpp"
#include "app/session/connection.hpp"
#include "app/session/position_quotes.hpp"
#include "app/trading/close_guard.hpp"
#include "app/trading/selection.hpp"

namespace kelvaro::app {

void prepare_frame(App& app) {
    take_trace_lines(app);
    app.worker.apply_completions(app);
    take_connect_result(app);
    tick_reconnect(app);
    show_connect_progress(app);
    expire_bulk_confirmation(app);
    drain_events(app);
    // steady_clock::now() is read again for each timed step, so each step sees the time of its own
    // call.
    check_account_switch(app, std::chrono::steady_clock::now());
    follow_pending_closes(app, std::chrono::steady_clock::now());
    note_locate_accounts(app);
    app.sync_session_orders();
    follow_position_quotes(app);
    follow_selections(app);
    show_selected_rejection(app);
    search_when_due(app, std::chrono::steady_clock::now());
    // The trim runs only on turns when take_due reports it due. The order lists are compacted
    // before free memory is released.
    if (app.memory_trim.take_due(std::chrono::steady_clock::now())) {
        app.compact_order_lists();
        release_free_memory();
    }
}

}  // namespace kelvaro::app
