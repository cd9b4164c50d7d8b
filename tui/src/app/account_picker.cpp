/*
 * Handles keys while the account picker is open and works out the time range of today's order
 * history. Up and down (or k and j) move the highlight with wrap-around, q or Esc close the
 * picker, and Enter switches accounts. After a successful switch the session's orders are cleared
 * and the broker is asked for orders from local midnight in New York until now. local_day_start_ms
 * turns a zone's midnight into epoch milliseconds, falling back to 18 hours before now when that
 * midnight cannot be found.
 */
#include <date/tz.h>
#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <string>

#include "app/app.hpp"
#include "app/connection.hpp"
#include "config/debug_log.hpp"

namespace kelvaro::app {
namespace {

// 18 h × 3,600 s × 1,000 ms = 64,800,000 ms.
constexpr std::int64_t kEighteenHoursMs = 64'800'000;

bool is_char(const ui::KeyEvent& key, char32_t ch) { return key.code == ui::KeyCode::character(ch); }

// A missing paper_money counts as live, so such an account needs allow_live.
bool may_trade(const App& app, const model::Account& account) {
    return app.config.account.allow_live || account.paper_money.value_or(false);
}

// Enter: switch to the highlighted account. A live account without allow_live
// keeps the picker open; every other outcome closes it.
void switch_to_picked(App& app) {
    // Does nothing when not connected or when the highlight is past the end of the account list.
    if (!app.handle || app.picker_index >= app.state.accounts.size()) return;
    const std::string account_id = app.state.accounts[app.picker_index].id;
    if (!may_trade(app, app.state.accounts[app.picker_index])) {
        app.set_status(
            fmt::format("Blocked: {} is a live account (enable allow_live to trade live)", account_id));
        return;
    }
    // The picker closes before the switch call, so a switch error is shown in normal mode.
    app.mode = Mode::Normal;
    if (auto switched = app.handle->switch_account(account_id); !switched) {
        app.set_status(fmt::format("Switch error: {}", switched.error().render()));
        return;
    }
    // Orders are cleared only after the switch request was accepted, so a failed switch keeps the
    // current list.
    app.session_orders.clear();
    app.set_status(fmt::format("Switching to {}", account_id));
    auto [from, to] = today_order_range_ms();
    // A failed history request only goes to the debug log; the status line still says the switch
    // is under way.
    if (auto requested = app.handle->request_order_history(from, to); !requested) {
        config::write_debug_log(
            fmt::format("request_order_history after switch failed: {}\n", requested.error().render()));
    }
}

}  // namespace

// The highlight wraps at both ends. With 3 accounts, Up from 0 gives 2 and Down from 2 gives 0.
// With no accounts the index does not move.
void picker_key(App& app, const ui::KeyEvent& key) {
    const std::size_t rows = app.state.accounts.size();
    if (is_char(key, U'k') || key.code.key == ui::Key::Up) {
        if (rows > 0) app.picker_index = app.picker_index == 0 ? rows - 1 : app.picker_index - 1;
    } else if (is_char(key, U'j') || key.code.key == ui::Key::Down) {
        if (rows > 0) app.picker_index = app.picker_index + 1 >= rows ? 0 : app.picker_index + 1;
    } else if (key.code.key == ui::Key::Enter) {
        switch_to_picked(app);
    } else if (is_char(key, U'q') || key.code.key == ui::Key::Esc) {
        app.mode = Mode::Normal;
    }
}

// Floors the zone's local time to the day to get local midnight, then subtracts that moment's UTC
// offset. Example: at offset −5 h, local midnight plus 5 h is the UTC instant.
std::int64_t local_day_start_ms(std::string_view zone_name, std::int64_t now_ms) {
    using std::chrono::milliseconds;
    const std::int64_t fallback = now_ms - kEighteenHoursMs;
    try {
        const date::time_zone* zone = date::locate_zone(std::string(zone_name));
        const date::sys_time<milliseconds> now{milliseconds{now_ms}};
        const date::local_days midnight = date::floor<date::days>(zone->to_local(now));
        const date::local_info info = zone->get_info(midnight);
        // A midnight that is skipped or occurs twice in this zone has no single offset, so the
        // fallback is used.
        if (info.result != date::local_info::unique) return fallback;
        return std::chrono::duration_cast<milliseconds>(midnight.time_since_epoch() - info.first.offset).count();
    } catch (const std::exception&) {
        // No time zone database or no such zone: the same fallback as an unmappable midnight.
        return fallback;
    }
}

std::pair<std::int64_t, std::int64_t> today_order_range_ms() {
    const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    // The range is New York local midnight up to the present instant.
    return {local_day_start_ms("America/New_York", now_ms), now_ms};
}

}  // namespace kelvaro::app
