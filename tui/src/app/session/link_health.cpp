/*
 * Turns the broker stream's link, notice and market-data events into the LinkHealth the screen
 * shows, and runs the automatic reconnect through app.reconnect. A first Lost event plans attempt
 * 1 and sets its start time. tick_reconnect, called each turn, starts that attempt once the time
 * has passed and no connect is in flight. reconnect_failed plans the next attempt with a doubled,
 * jittered delay. The refuse_ helpers check this state before an order action runs, and
 * link_badge_text renders it.
 */
#include "app/session/link_health.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/session/connection.hpp"
#include "config/debug_log.hpp"

namespace kelvaro::app {
namespace {

using model::event::LinkStatus;
using Clock = std::chrono::steady_clock;

// The wait before attempt 1; each later attempt doubles it up to kLongestDelay.
constexpr std::chrono::milliseconds kFirstDelay{1000};
constexpr std::chrono::milliseconds kLongestDelay{30000};

// Draws a factor in 0.8 .. 1.2 from the plan's own generator and sets next_at, which is what
// tick_reconnect waits for.
void plan_attempt(App& app, int attempt) {
    std::uniform_real_distribution<double> spread(0.8, 1.2);
    app.reconnect.active = true;
    app.reconnect.attempt = attempt;
    app.reconnect.next_at = Clock::now() + reconnect_delay(attempt, spread(app.reconnect.jitter));
}

// since is reset only on a real status change, so the STALE badge counts from the first Stale
// event, not the latest.
void set_link(App& app, LinkStatus status, std::string reason, int attempt = 0) {
    if (app.link.status != status) app.link.since = Clock::now();
    app.link.status = status;
    app.link.reason = std::move(reason);
    app.link.attempt = attempt;
}

std::string_view severity_label(model::event::NoticeSeverity severity) {
    switch (severity) {
    case model::event::NoticeSeverity::Info: return "Notice";
    case model::event::NoticeSeverity::Warning: return "Warning";
    case model::event::NoticeSeverity::Error: return "Error";
    }
    return "Notice";
}

}  // namespace

std::chrono::milliseconds reconnect_delay(int attempt, double jitter_factor) {
    std::chrono::milliseconds delay = kFirstDelay;
    // Stopping at the cap also stops the doubling from overflowing on large attempts. Attempt 3
    // gives 1000 → 2000 → 4000 ms; attempt 6 reaches 32000, which the next line caps to 30000.
    // Attempts 0 and 1 give 1000 ms.
    for (int i = 1; i < attempt && delay < kLongestDelay; ++i) delay *= 2;
    delay = std::min(delay, kLongestDelay);
    // The factor is clamped to 0.5 .. 1.5; attempt 2 with factor 1.1 waits 2000 × 1.1 = 2200 ms.
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
        static_cast<double>(delay.count()) * std::clamp(jitter_factor, 0.5, 1.5)));
}

void apply_link_state(App& app, const model::event::LinkState& link) {
    switch (link.status) {
    case LinkStatus::Live:
    case LinkStatus::Restored:
        // A repeated Live or Restored while already live changes nothing, so since and the status
        // line stay as they are.
        if (app.link.live()) return;
        set_link(app, link.status, link.reason);
        app.set_status(link.reason.empty() ? std::string("Link restored") : fmt::format("Link restored: {}", link.reason));
        return;
    case LinkStatus::Stale:
        // Staleness is ignored while the link is lost or reconnecting, so it cannot mask those
        // states.
        if (app.link.status == LinkStatus::Lost || app.link.status == LinkStatus::Reconnecting) return;
        if (app.link.status != LinkStatus::Stale) app.set_status(fmt::format("Link stale: {}", link.reason));
        set_link(app, LinkStatus::Stale, link.reason);
        return;
    case LinkStatus::Lost:
        // A second Lost is ignored, so a running reconnect plan is not restarted from attempt 1.
        if (app.link.status == LinkStatus::Lost || app.link.status == LinkStatus::Reconnecting) return;
        set_link(app, LinkStatus::Lost, link.reason);
        app.set_status(fmt::format("Link lost: {} — reconnecting (d stops, c retries now)", link.reason));
        config::write_debug_log(fmt::format("link lost: {}\n", link.reason));
        plan_attempt(app, 1);
        return;
    case LinkStatus::Reconnecting:
        // The adapter's attempt number is taken as given.
        set_link(app, LinkStatus::Reconnecting, link.reason, link.attempt);
        return;
    }
}

void apply_notice(App& app, const model::event::Notice& notice) {
    const std::string text = fmt::format("{}: {}", severity_label(notice.severity), notice.text);
    // Info notices go only to the message log; warnings and errors take the status line.
    if (notice.severity == model::event::NoticeSeverity::Info) {
        app.log(text);
    } else {
        app.set_status(text);
    }
}

void apply_quote_feed(App& app, const model::event::QuoteFeed& feed) {
    // Only a change of the feed state is announced.
    if (app.link.quotes_live == feed.live) return;
    app.link.quotes_live = feed.live;
    app.set_status(feed.live ? fmt::format("Market data back: {}", feed.reason)
                             : fmt::format("Market data stale: {}", feed.reason));
}

void note_stream_ended(App& app) {
    // Takes the same path as a real Lost event, so it does nothing when the link is already lost
    // or reconnecting.
    apply_link_state(app, {LinkStatus::Lost, "the broker's stream ended", 0});
}

void tick_reconnect(App& app) {
    // Needs an active plan, no connect result pending, and a planned time.
    if (!app.reconnect.active || app.connect_rx || !app.reconnect.next_at) return;
    if (Clock::now() < *app.reconnect.next_at) return;
    // Cleared so the attempt starts once; the next time is set only by reconnect_failed.
    app.reconnect.next_at.reset();
    set_link(app, LinkStatus::Reconnecting, app.link.reason, app.reconnect.attempt);
    start_reconnect_attempt(app);
}

void reconnect_failed(App& app, std::string_view reason) {
    // The status line names the attempt that failed, while the link badge already shows the next
    // one.
    const int next = app.reconnect.attempt + 1;
    app.set_status(fmt::format("Reconnect {} failed: {}", app.reconnect.attempt, reason));
    set_link(app, LinkStatus::Reconnecting, std::string(reason), next);
    plan_attempt(app, next);
}

bool refuse_unless_live(App& app, std::string_view action) {
    // An action runs only when the link is live and market data is live too.
    if (app.link.live() && app.link.quotes_live) return false;
    if (!app.link.live()) {
        app.set_status(fmt::format("{} refused: the link is {} — quotes and positions may be out of date", action,
                                   model::link_status_name(app.link.status)));
    } else {
        app.set_status(fmt::format("{} refused: market data is stale — quotes may be out of date", action));
    }
    return true;
}

bool refuse_delayed_quote(App& app, const std::string& symbol, std::string_view action) {
    const auto quote = app.state.quotes.find(symbol);
    // A symbol with no quote at all is not refused here.
    if (quote == app.state.quotes.end() || !quote->second.delayed) return false;
    app.set_status(fmt::format("{} refused: the quote of {} is DELAYED data — it may be minutes old", action, symbol));
    return true;
}

std::string link_badge_text(const LinkHealth& link, Clock::time_point now) {
    switch (link.status) {
    case LinkStatus::Live:
    case LinkStatus::Restored: return "CONNECTED";
    case LinkStatus::Stale: {
        // Clamped at 0 in case since lies after now.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - link.since).count();
        return fmt::format("STALE {}s", std::max<long long>(seconds, 0));
    }
    case LinkStatus::Lost: return "LOST";
    case LinkStatus::Reconnecting: return fmt::format("RECONNECTING {}", link.attempt);
    }
    return "CONNECTED";
}

}  // namespace kelvaro::app
