#pragma once
// The account switch between its request and the moment the new account's
// positions, orders and metrics are on screen. Meanwhile the screen still
// shows (part of) the old account, so trading keys are refused; a switch
// that does not complete in time, or a reconnect that cannot return to the
// account in use, pauses trading until the trader picks an account.

#include <chrono>
#include <optional>
#include <string>

#include "model/events.hpp"

namespace kelvaro::app {

struct App;

struct AccountSwitchWait {
    std::string to;
    bool positions = false;
    bool orders = false;
    bool metrics = false;
    std::chrono::steady_clock::time_point sent_at{};

    bool complete() const { return positions && orders && metrics; }
};

// How long a switch may take before trading is paused instead.
inline constexpr std::chrono::seconds kAccountSwitchLimit{10};

// Sends the switch to `account_id` on the worker and refuses trading keys
// until the account is complete on screen. `why` prefixes the status texts
// ("Switching to B", "Reconnected to A — returning to B").
// A failed switch with `pause_on_failure` pauses trading with that text.
void start_account_switch(App& app, const std::string& account_id, const std::string& why,
                          std::optional<std::string> pause_on_failure = std::nullopt);

// Notes what a broker event brought of the awaited account.
void note_switch_progress(App& app, const model::BrokerEvent& event);

// Ends the wait when the account is complete, or pauses trading when the
// limit has passed. Called every frame.
void check_account_switch(App& app, std::chrono::steady_clock::time_point now);

// After a reconnect: back to `in_use`, the account traded before the link
// was lost (a new session opens the configured one). When that account is
// not offered, or the switch back fails, trading stays paused.
void return_to_account(App& app, const std::string& in_use);

// Pauses trading with a red status until the trader picks an account.
void pause_trading(App& app, std::string why);

// The reason trading keys are refused right now (a switch in flight, or
// trading paused), if any.
std::optional<std::string> trading_hold(const App& app);

}  // namespace kelvaro::app
