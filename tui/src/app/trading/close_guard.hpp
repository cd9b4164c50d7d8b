#pragma once
// Closes act on the position as it stands: a close, close-half or flatten of
// a position that already has a close sent (and not yet seen in the
// position), a working order that reduces it, or an order for its symbol
// still unanswered, is refused with that order named. Two closes of one
// position would reverse it.

#include <chrono>
#include <optional>
#include <string>

#include "model/records.hpp"

namespace kelvaro::app {

struct App;

// How long a sent close holds when the position on screen does not change.
inline constexpr std::chrono::seconds kCloseHold{15};

// What holds a close of `position` back ("order 5403 SELL ×50 is working —
// cancel it first"); nullopt when it may go.
std::optional<std::string> close_blocker(const App& app, const model::Position& position);
// "Close of S refused: <blocker>"; nullopt when it may go.
std::optional<std::string> close_refusal(const App& app, const model::Position& position);

// Notes a close sent for `position` at its size on screen.
void note_close_sent(App& app, const model::Position& position);
// Forgets the close of the position `identity` (the broker refused it: nothing was sent).
void forget_close(App& app, const std::string& identity);

// Every frame: forgets the closes whose position changed size or is gone,
// and those older than kCloseHold.
void follow_pending_closes(App& app, std::chrono::steady_clock::time_point now);

// Half of a position in whole shares: half of 49 is 24, at least 1, never
// more than is held (a fraction of one share is closed whole).
double half_of_position(double held);

}  // namespace kelvaro::app
