/*
 * Builds the context that a trading key carries to the broker. A key is refused, with a status
 * naming it, while trading_hold gives a reason or when no account is on screen. Otherwise it pairs
 * that account with a send-by deadline set order_max_delay_ms after now. past_send_by checks that
 * deadline later, and dropped_text words the drop.
 */
#include "app/trading/key_context.hpp"

#include <chrono>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/session/account_switch_wait.hpp"

namespace kelvaro::app {

std::optional<model::KeyContext> trading_key_context(App& app, std::string_view label) {
    if (const std::optional<std::string> hold = trading_hold(app)) {
        app.set_status(fmt::format("{} refused: {}", label, *hold));
        return std::nullopt;
    }
    const std::optional<std::string> account = app.state.current_account_id();
    if (!account || account->empty()) {
        app.set_status(fmt::format("{} refused: no account on screen", label));
        return std::nullopt;
    }
    // The steady clock keeps the deadline fixed when the wall clock is set back or forward.
    const auto limit = std::chrono::milliseconds(static_cast<std::int64_t>(app.config.tui.order_max_delay_ms));
    return model::KeyContext{*account, std::chrono::steady_clock::now() + limit};
}

// Strictly later: a job checked at the exact deadline still goes out.
bool past_send_by(const model::KeyContext& key) { return std::chrono::steady_clock::now() > key.send_by; }

std::string dropped_text(const App& app, std::string_view what) {
    return fmt::format("{} dropped: not sent within {} ms of the key", what, app.config.tui.order_max_delay_ms);
}

}  // namespace kelvaro::app
