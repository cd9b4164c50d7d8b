#pragma once
// Orders a key sent whose fate the screen does not show yet. Another order
// for the same symbol from a key waits until the first is answered, and an
// answer that leaves the outcome unknown (no answer, a 5xx) keeps holding
// until the order stream shows an order for the symbol that is newer than
// the key, or until kUnknownOutcomeHold has passed: a second press must not
// make a second order.

#include <chrono>
#include <string>

#include "model/error.hpp"

namespace kelvaro::app {

struct App;

inline constexpr std::chrono::seconds kUnknownOutcomeHold{10};

// The status text when an order for `symbol` must wait; nullopt when it may go.
std::optional<std::string> pending_order_refusal(App& app, const std::string& symbol,
                                                 std::chrono::steady_clock::time_point now);

// Notes the answer to an order for `symbol` keyed at `keyed_at`.
void note_order_answer(App& app, const std::string& symbol, std::chrono::steady_clock::time_point keyed_at,
                       const model::Result<std::string>& answer);

}  // namespace kelvaro::app
