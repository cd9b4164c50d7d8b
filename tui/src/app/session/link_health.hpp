#pragma once
// The health of the broker link as the screen shows it, and the automatic
// reconnect after a lost link.
//
// States (LinkStatus): Live → Stale (nothing arrived for a while) → Live or
// Restored again; Live/Stale → Lost (the link ended) → Reconnecting n (an
// attempt runs; a failed one waits 1, 2, 4 … 30 s with jitter before the
// next) → Live once a new session has taken over. `d` ends the whole cycle,
// `c` starts the next attempt at once.
//
// While the link is not live, every action that prices from a quote or sizes
// from a position is refused; cancels stay allowed.

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "model/events.hpp"

namespace kelvaro::app {

struct App;

struct LinkHealth {
    model::event::LinkStatus status = model::event::LinkStatus::Live;
    std::string reason;
    int attempt = 0;
    std::chrono::steady_clock::time_point since{};
    // False while a market-data farm is down: quotes are shown as stale.
    bool quotes_live = true;

    bool live() const {
        return status == model::event::LinkStatus::Live || status == model::event::LinkStatus::Restored;
    }
};

struct ReconnectPlan {
    bool active = false;  // a lost link is being reconnected
    int attempt = 0;      // the attempt running or planned next, from 1
    std::optional<std::chrono::steady_clock::time_point> next_at;
    std::minstd_rand jitter{std::random_device{}()};
};

// The wait before attempt `attempt` (1-based): 1, 2, 4, 8, 16, 30, 30 … s,
// scaled by `jitter_factor` (0.8 .. 1.2 in use).
std::chrono::milliseconds reconnect_delay(int attempt, double jitter_factor);

// Takes a link event of the broker's stream.
void apply_link_state(App& app, const model::event::LinkState& link);
void apply_notice(App& app, const model::event::Notice& notice);
void apply_quote_feed(App& app, const model::event::QuoteFeed& feed);
// The event channel closed: without a Lost event before it, the stream ended
// for a reason the adapter did not say.
void note_stream_ended(App& app);

// Starts the next reconnect attempt when its time has come.
void tick_reconnect(App& app);
// After a failed attempt: plans the next one.
void reconnect_failed(App& app, std::string_view reason);

// True (and the status line says why) when the link is not live and an
// action that prices from a quote or sizes from a position must not run.
bool refuse_unless_live(App& app, std::string_view action);
// True (and the status line says why) when the symbol's quote is delayed
// data: an order must never be priced from a possibly 15-minute-old quote.
bool refuse_delayed_quote(App& app, const std::string& symbol, std::string_view action);

// "STALE 12s", "LOST", "RECONNECTING 3" or "CONNECTED".
std::string link_badge_text(const LinkHealth& link, std::chrono::steady_clock::time_point now);

}  // namespace kelvaro::app
