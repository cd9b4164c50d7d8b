/*
 * Switches the broker account through the worker and holds trading until the new account's
 * positions, orders and metrics have all arrived. start_account_switch records an
 * AccountSwitchWait in app.account_switch and submits run_switch; the job's completion runs
 * apply_switch_answer, which drops the old account's orders and applies any lists the job read.
 * note_switch_progress marks each list as broker events for the target account come in.
 * check_account_switch either ends the wait and lifts the pause, or pauses trading once
 * kAccountSwitchLimit has passed. return_to_account, pause_trading and trading_hold use the same
 * pause text to block trading after a reconnect lands on the wrong account.
 */
#include "app/session/account_switch_wait.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "app/orders/trading_day.hpp"
#include "config/debug_log.hpp"

namespace kelvaro::app {
namespace {

// What the switch job brought back: the verdict and, from a broker that
// gives them on request, the new account's lists, asked at once rather than
// waiting for the broker's next push or poll.
struct SwitchAnswer {
    // The verdict of switch_account; the three optionals stay empty when it failed, and the lists
    // also stay empty when the broker gives no snapshots.
    model::Result<void> switched;
    std::optional<model::Result<std::vector<model::Position>>> positions;
    std::optional<model::Result<std::vector<model::Order>>> orders;
    std::optional<model::Error> history_error;
};

// Runs inside the worker job, so it reaches the broker only through the handle and never touches
// App.
SwitchAnswer run_switch(const model::BrokerHandle& handle, const std::string& account_id) {
    SwitchAnswer answer{handle.switch_account(account_id), std::nullopt, std::nullopt, std::nullopt};
    // A failed switch asks for nothing more.
    if (!answer.switched) return answer;
    if (handle.provides_snapshots()) {
        answer.positions = handle.get_positions();
        answer.orders = handle.get_orders();
    }
    // Today's order history is requested on every successful switch; a failure here is only kept
    // and later written to the debug log, never failing the switch.
    auto [from, to] = today_order_range_ms();
    if (auto requested = handle.request_order_history(from, to); !requested) answer.history_error = requested.error();
    return answer;
}

// The new account's lists as the switch job read them.
void apply_snapshots(App& app, const std::string& account_id, SwitchAnswer& answer) {
    // With neither list read, nothing is applied, and the wait flags are left for
    // note_switch_progress to set from broker events.
    if (!answer.positions && !answer.orders) return;
    app.state.apply(model::event::AccountSwitched{account_id});
    // A list whose read failed is skipped and its flag stays false, so the wait keeps waiting for
    // that list or times out.
    if (answer.positions && *answer.positions) {
        app.state.apply(model::event::Positions{account_id, std::move(**answer.positions)});
        if (app.account_switch) app.account_switch->positions = true;
    }
    if (answer.orders && *answer.orders) {
        model::OrderList orders(std::move(**answer.orders));
        if (app.order_logger) app.order_logger->log_orders(account_id, orders);
        app.state.apply(model::event::Orders{account_id, std::move(orders)});
        // The session list is rebuilt only after the state holds the new orders.
        app.sync_session_orders();
        if (app.account_switch) app.account_switch->orders = true;
    }
}

void apply_switch_answer(App& app, const std::string& account_id, const std::optional<std::string>& pause_on_failure,
                         SwitchAnswer answer) {
    // A completion arriving after another switch started, or after check_account_switch timed this
    // one out and reset the wait, is dropped.
    if (!app.account_switch || app.account_switch->to != account_id) return;  // a later switch replaced it
    if (!answer.switched) {
        app.account_switch.reset();
        // Only return_to_account passes a pause text: its failed switch pauses trading and sends
        // the error to the log, while a plain switch shows the error as the status.
        if (pause_on_failure) {
            pause_trading(app, *pause_on_failure);
            app.log(fmt::format("Switch error: {}", answer.switched.error().render()));
        } else {
            app.set_status(fmt::format("Switch error: {}", answer.switched.error().render()));
        }
        return;
    }
    // The old account's orders leave the session list, and also the
    // state's list it is copied from every frame, until the new
    // account's arrive.
    app.session_orders.clear();
    app.state.orders.clear();
    // The selection and the scroll position would otherwise point into rows that no longer exist.
    app.selected_order_key.reset();
    app.orders_table = {};
    apply_snapshots(app, account_id, answer);
    app.set_status(fmt::format("Switching to {} — waiting for its positions, orders and metrics", account_id));
    if (answer.history_error)
        config::write_debug_log(
            fmt::format("request_order_history after switch failed: {}\n", answer.history_error->render()));
}

// With only positions received this gives "orders, metrics".
std::string missing_parts(const AccountSwitchWait& wait) {
    std::vector<std::string_view> missing;
    if (!wait.positions) missing.push_back("positions");
    if (!wait.orders) missing.push_back("orders");
    if (!wait.metrics) missing.push_back("metrics");
    return fmt::format("{}", fmt::join(missing, ", "));
}

}  // namespace

void start_account_switch(App& app, const std::string& account_id, const std::string& why,
                          std::optional<std::string> pause_on_failure) {
    if (!app.handle) return;
    // Replaces any earlier wait, so a previous switch's late answer fails the target check in
    // apply_switch_answer.
    app.account_switch = AccountSwitchWait{.to = account_id, .sent_at = std::chrono::steady_clock::now()};
    app.set_status(fmt::format("{} → sending…", why));
    app.worker.submit(fmt::format("Switch to {}", account_id),
                      [handle = app.handle, account_id, pause_on_failure]() -> BrokerWorker::Completion {
                          // The completion runs later on the App side and moves the answer out of
                          // this shared pointer.
                          auto answer = std::make_shared<SwitchAnswer>(run_switch(*handle, account_id));
                          return [answer, account_id, pause_on_failure](App& screen) {
                              apply_switch_answer(screen, account_id, pause_on_failure, std::move(*answer));
                          };
                      },
                      app);
}

void note_switch_progress(App& app, const model::BrokerEvent& event) {
    if (!app.account_switch) return;
    AccountSwitchWait& wait = *app.account_switch;
    // Only lists for the target account count, so late events for the old account leave the flags
    // unset.
    if (const auto* positions = std::get_if<model::event::Positions>(&event); positions && positions->account_id == wait.to)
        wait.positions = true;
    else if (const auto* orders = std::get_if<model::event::Orders>(&event); orders && orders->account_id == wait.to)
        wait.orders = true;
    else if (const auto* metrics = std::get_if<model::event::Metrics>(&event); metrics && metrics->account_id == wait.to)
        wait.metrics = true;
}

void check_account_switch(App& app, std::chrono::steady_clock::time_point now) {
    if (!app.account_switch) return;
    const AccountSwitchWait& wait = *app.account_switch;
    // All three lists are not enough: the state must also report the target as its current
    // account. Success lifts any trading pause.
    if (wait.complete() && app.state.current_account_id() == wait.to) {
        app.set_status(fmt::format("Switched to {}", wait.to));
        app.trading_paused.reset();
        app.account_switch.reset();
        return;
    }
    // Example: when only metrics are missing at the limit, the pause text ends "(no metrics):
    // trading paused, press a to choose".
    if (now - wait.sent_at < kAccountSwitchLimit) return;
    const std::string text = fmt::format("Switch to {} incomplete after {} s (no {}): trading paused, press a to choose",
                                         wait.to, kAccountSwitchLimit.count(), missing_parts(wait));
    app.account_switch.reset();
    pause_trading(app, text);
}

void return_to_account(App& app, const std::string& in_use) {
    const std::string opened = app.state.current_account_id().value_or("no account");
    // Back on the same account, nothing needs doing.
    if (opened == in_use) return;
    const std::string paused =
        fmt::format("Reconnected to {}, not {}: trading paused, press a to choose", opened, in_use);
    const auto offered = std::ranges::find_if(app.state.accounts, [&](const model::Account& a) { return a.id == in_use; });
    // An account the broker no longer offers is not switched to; trading just pauses.
    if (offered == app.state.accounts.end()) {
        pause_trading(app, paused);
        return;
    }
    // The pause text is passed along so that a failed switch back pauses trading with it.
    start_account_switch(app, in_use, fmt::format("Reconnected to {} — returning to {}", opened, in_use), paused);
}

void pause_trading(App& app, std::string why) {
    app.trading_paused = why;
    app.set_alert_status(std::move(why));
}

// A switch in progress is reported before any pause reason.
std::optional<std::string> trading_hold(const App& app) {
    if (app.account_switch)
        return fmt::format("switching to {} — waiting for its positions, orders and metrics", app.account_switch->to);
    if (app.trading_paused) return app.trading_paused;
    return std::nullopt;
}

}  // namespace kelvaro::app
