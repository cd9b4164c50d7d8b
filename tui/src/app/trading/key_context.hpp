#pragma once
// What a trading key carries to the broker: the account on screen when it
// was pressed and the last moment its request may still leave
// (`order_max_delay_ms` after the key). The adapter refuses the request on
// any other account; the worker drops a job whose time is up.

#include <optional>
#include <string>
#include <string_view>

#include "model/broker.hpp"

namespace kelvaro::app {

struct App;

// The context of a trading key pressed now. Refused (nullopt, with the
// status naming `label` and the reason) while an account switch is in
// flight, while trading is paused, or when no account is on screen.
std::optional<model::KeyContext> trading_key_context(App& app, std::string_view label);

// True when the job's time is up: it must not be sent.
bool past_send_by(const model::KeyContext& key);

// "<what> dropped: not sent within N ms of the key".
std::string dropped_text(const App& app, std::string_view what);

}  // namespace kelvaro::app
