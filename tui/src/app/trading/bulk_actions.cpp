/*
 * Drives the two-press flow of a bulk hotkey. run_bulk_action checks the refusals, builds a fresh
 * plan from the tables, and either stores it in app.bulk.pending or, when the stored plan is equal
 * to it, hands the plan to send_plan. send_plan opens a BulkRun under a new id and submits one
 * broker-worker job per target. Each job's completion runs take_answer with App, which logs the
 * answer and counts it into the run that carries its id; the last answer clears app.bulk.running
 * and sets the summary. The other two entry points drop app.bulk.pending when a different key
 * arrives or the window passes.
 */
#include "app/trading/bulk_actions.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "app/app.hpp"
#include "app/session/account_switch_wait.hpp"
#include "app/session/link_health.hpp"
#include "app/trading/bulk_outcome.hpp"
#include "app/trading/hotkeys.hpp"
#include "app/trading/key_context.hpp"
#include "config/debug_log.hpp"
#include "model/order_answer.hpp"

namespace kelvaro::app {
namespace {

using Clock = std::chrono::steady_clock;

// Every kind except FlattenAll cancels orders; FlattenAll closes positions, so texts and broker
// calls branch on this.
bool is_cancel(BulkKind kind) { return kind != BulkKind::FlattenAll; }

std::string_view plural_s(std::size_t count) { return count == 1 ? "" : "s"; }

// Why the action cannot run now (the status text); nullopt when it can. The
// plan holds no targets yet: only what names the action.
std::optional<std::string> bulk_refusal(const App& app, const BulkPlan& plan) {
    const std::string label = bulk_label(plan);
    // An empty id comes from run_bulk_action's value_or("") when no account is current.
    if (plan.account_id.empty()) return fmt::format("{} refused: no current account", label);
    if (const std::optional<std::string> hold = trading_hold(app)) return fmt::format("{} refused: {}", label, *hold);
    // Only one run at a time: while answers are still coming in, a new action is refused until
    // take_answer clears app.bulk.running after the last one.
    if (app.bulk.running)
        return fmt::format("{} refused: the previous one is still being answered ({} of {})", label,
                           app.bulk.running->answered(), app.bulk.running->total);
    // A missing current account, or paper_money unset or false, counts as live.
    const bool paper = app.state.current_account && app.state.current_account->paper_money == true;
    if (!paper && !app.config.account.allow_live)
        return fmt::format("{} refused: {} is a live account and allow_live is not set", label, plan.account_id);
    // The guard ignores a second press that comes sooner than repeat_guard_ms after the first, and
    // the window closes 2000 ms after the first press. With a guard of 2000 or more, no press
    // could confirm in time; a guard of 1500 still leaves 500 ms.
    if (app.config.tui.repeat_guard_ms >= static_cast<std::uint64_t>(kBulkConfirmWindow.count()))
        return fmt::format("{} refused: repeat_guard_ms ({}) leaves no time to confirm within 2 s", label,
                           app.config.tui.repeat_guard_ms);
    return std::nullopt;
}

// The first press, or a second one that found the list changed: shows what
// the next press of the key would send, and sends nothing.
void ask_for_confirmation(App& app, const config::HotkeyBinding& binding, BulkPlan plan, std::string_view prefix) {
    // The prefix is empty on a first press and names the change when the list was shown again.
    app.set_status(fmt::format("{}{}", prefix, bulk_question(plan, binding.key)));
    for (const BulkTarget& target : plan.targets) app.log(fmt::format("  {}", bulk_target_text(plan.kind, target)));
    // asked_at restarts here, so a list that is shown again gets a fresh 2 s window; the stored
    // binding is what confirms compares against.
    app.bulk.pending = BulkConfirmation{.plan = std::move(plan), .binding = binding, .asked_at = Clock::now()};
}

std::string run_summary(const BulkRun& run) {
    // For example, total 3 with done 2 and refused 1 reads "Cancelled 2 of 3, 1 failed (l: log)".
    std::string summary = is_cancel(run.kind)
                              ? fmt::format("Cancelled {} of {}", run.done, run.total)
                              : fmt::format("Close orders sent for {} of {} positions", run.done, run.total);
    if (run.refused > 0) summary += fmt::format(", {} failed", run.refused);
    if (run.unknown > 0) summary += fmt::format(", {} outcome unknown — check the orders table", run.unknown);
    if (run.refused > 0 || run.unknown > 0) summary += " (l: log)";
    return summary;
}

// The message log's line for one answer.
std::string answer_line(BulkKind kind, const BulkTarget& target, const model::Result<std::string>& answer,
                        CallOutcome outcome) {
    const std::string what = fmt::format("{} {}", is_cancel(kind) ? "Cancel" : "Close", bulk_target_text(kind, target));
    // An empty successful answer reads "sent", a non-empty one is summarised, and an error is
    // rendered.
    const std::string said = answer ? (answer->empty() ? std::string("sent") : model::order_answer_summary(*answer))
                                    : answer.error().render();
    switch (outcome) {
    // A done cancel just says "cancelled"; a done close shows the broker's summary.
    case CallOutcome::Done: return fmt::format("{} → {}", what, is_cancel(kind) ? "cancelled" : said);
    case CallOutcome::Refused: return fmt::format("{} → failed: {}", what, said);
    case CallOutcome::Unknown: return fmt::format("{} → outcome unknown, not sent again: {}", what, said);
    }
    // Reached only for a value outside the three enumerators.
    return what;
}

// One answer on the screen thread: its line in the log, and the summary
// once every answer of the run is in.
void take_answer(App& app, std::uint64_t run_id, BulkKind kind, const BulkTarget& target,
                 const model::Result<std::string>& answer) {
    // The line is logged before the run check, so an answer from an earlier run still appears in
    // the log.
    const CallOutcome outcome = call_outcome(answer);
    app.log(answer_line(kind, target, answer, outcome));
    // An answer whose run is no longer open (no run, or another id) is logged but not counted.
    if (!app.bulk.running || app.bulk.running->id != run_id) return;
    BulkRun& run = *app.bulk.running;
    switch (outcome) {
    case CallOutcome::Done: ++run.done; break;
    case CallOutcome::Refused: ++run.refused; break;
    case CallOutcome::Unknown: ++run.unknown; break;
    }
    // With total 3 and answered() at 2, this returns and the status stays "sending…".
    if (run.answered() < run.total) return;
    const std::string summary = run_summary(run);
    // The summary is built first because run refers into the optional that reset destroys.
    app.bulk.running.reset();
    app.set_status(summary);
}

BrokerWorker::Job call_for(const App& app, std::uint64_t run_id, const BulkPlan& plan, const BulkTarget& target,
                           const model::KeyContext& key) {
    // The job runs on the broker worker, so it captures copies of the target, the key and the
    // handle. It returns a callable that takes the screen's App.
    return [handle = app.handle, run_id, kind = plan.kind, key, target]() -> BrokerWorker::Completion {
        // past_send_by is checked on the worker right before the call, so a job that waited too
        // long answers with too_late_error and does not reach the broker.
        model::Result<std::string> answer =
            past_send_by(key)         ? model::Result<std::string>(std::unexpected(model::too_late_error()))
            : is_cancel(kind)         ? handle->cancel_order(key.account_id, target.id)
                                      : handle->close_position(key, target.id, target.symbol);
        return [run_id, kind, target, answer = std::move(answer)](App& screen) {
            take_answer(screen, run_id, kind, target, answer);
        };
    };
}

// Sends exactly the orders or positions the first press listed, each as a
// job of its own, in the listed order.
void send_plan(App& app, const std::string& action, const BulkPlan& plan) {
    std::optional<model::KeyContext> key = trading_key_context(app, bulk_label(plan));
    // Without a key context, nothing is sent and no run is opened.
    if (!key) return;
    // The confirmed list belongs to the account it was listed on.
    if (key->account_id != plan.account_id) {
        app.set_status(fmt::format("{}: {}", bulk_label(plan), model::kAccountChanged));
        return;
    }
    // Ids start at 1 and only grow, so a late answer from an earlier run can never match a later
    // run.
    const std::uint64_t run_id = ++app.bulk.runs;
    const std::size_t count = plan.targets.size();
    // The run is opened before any job is submitted, so every completion can find it.
    app.bulk.running = BulkRun{.id = run_id, .kind = plan.kind, .total = count};
    config::write_debug_log(fmt::format("hotkey {} {} {}\n", action, count, is_cancel(plan.kind) ? "orders" : "positions"));
    app.set_status(fmt::format("{} {} {}{} → sending…", is_cancel(plan.kind) ? "Cancelling" : "Closing", count,
                               is_cancel(plan.kind) ? "order" : "position", plural_s(count)));
    // Targets go out one job each, in the order they were listed.
    for (const BulkTarget& target : plan.targets) {
        app.worker.submit(fmt::format("{} {}", is_cancel(plan.kind) ? "Cancel" : "Close",
                                      bulk_target_text(plan.kind, target)),
                          call_for(app, run_id, plan, target, *key), app);
    }
}

bool confirms(const BulkConfirmation& pending, const config::HotkeyBinding& binding, BulkKind kind) {
    // All three must hold: the same binding, the same kind, and no more than 2 s since asked_at
    // (exactly 2000 ms still confirms).
    return pending.binding == binding && pending.plan.kind == kind && Clock::now() - pending.asked_at <= kBulkConfirmWindow;
}

}  // namespace

void run_bulk_action(App& app, const config::HotkeyBinding& binding) {
    const std::optional<BulkKind> kind = bulk_kind(binding.action);
    // A binding whose action is not a bulk kind does nothing here.
    if (!kind) return;
    if (*kind == BulkKind::CancelSymbol && !app.active_symbol) {
        app.bulk.pending.reset();
        app.set_status("No active symbol — navigate to a position or order first");
        return;
    }
    // This plan names the action only; its targets stay empty for the refusal checks and labels.
    const BulkPlan named{.kind = *kind,
                         .account_id = app.state.current_account_id().value_or(""),
                         .symbol = app.active_symbol.value_or("")};
    if (const std::optional<std::string> refusal = bulk_refusal(app, named)) {
        // Each refusal drops any pending question, so a refused press never confirms an earlier
        // one.
        app.bulk.pending.reset();
        app.set_status(*refusal);
        return;
    }
    // This branch sets no status of its own.
    if (*kind == BulkKind::FlattenAll && refuse_unless_live(app, bulk_label(named))) {
        app.bulk.pending.reset();
        return;
    }
    // A fresh plan is built on every press, including the confirming one, so it can be compared
    // with the stored plan.
    BulkPlan plan = make_bulk_plan(app, *kind, named.account_id, named.symbol);
    // The pending question is taken out here. It survives a press only when ask_for_confirmation
    // stores a new one, so a send uses it up.
    std::optional<BulkConfirmation> pending = std::exchange(app.bulk.pending, std::nullopt);
    if (plan.targets.empty()) {
        app.set_status(bulk_nothing_text(plan));
        return;
    }
    // A first press, or a pending question for another key, another kind or an elapsed window,
    // starts a new question.
    if (!pending || !confirms(*pending, binding, *kind)) {
        ask_for_confirmation(app, binding, std::move(plan), "");
    } else if (pending->plan == plan) {
        send_plan(app, binding.action, pending->plan);
    } else {
        // Keys act only on what the trader saw: a changed list is shown again.
        ask_for_confirmation(app, binding, std::move(plan), "The list changed — nothing sent. ");
    }
}

bool end_bulk_confirmation_on_other_key(App& app, const ui::KeyEvent& key) {
    // With no pending question, or for the confirming key itself, the key is let through to its
    // binding.
    if (!app.bulk.pending || binding_matches(app.bulk.pending->binding, key)) return false;
    const std::string label = bulk_label(app.bulk.pending->plan);
    app.bulk.pending.reset();
    app.set_status(fmt::format("{} not confirmed: another key was pressed — nothing sent", label));
    return true;
}

void expire_bulk_confirmation(App& app) {
    // Same bound as confirms: the question expires only after more than 2 s, never at exactly 2 s.
    if (!app.bulk.pending || Clock::now() - app.bulk.pending->asked_at <= kBulkConfirmWindow) return;
    const std::string label = bulk_label(app.bulk.pending->plan);
    app.bulk.pending.reset();
    app.set_status(fmt::format("{} not confirmed within 2 s — nothing sent", label));
}

}  // namespace kelvaro::app
