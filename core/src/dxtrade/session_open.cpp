/*
 * Runs the connect sequence for a DXtrade session. It logs in over HTTP and makes the first push
 * handshake, then switches to the target account when there is one. The switch is followed by a
 * timed drain of push frames into AppState, and by a second handshake when the account really
 * changes. The live-account guard and the default stock route repair come last. The OpenedSession
 * built after the first handshake holds the HTTP client, cookie jar, CSRF token and push
 * connection that each later step reuses or replaces in place. A wrapper around progress remembers
 * the last step index, so the final step is still reported when no switch ran.
 */
#include "dxtrade/session_open.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/credentials.hpp"
#include "config/debug_log.hpp"
#include "dxtrade/account_switch.hpp"
#include "dxtrade/header_sets.hpp"
#include "dxtrade/login.hpp"
#include "dxtrade/push/apply_message.hpp"
#include "dxtrade/push/frame.hpp"
#include "dxtrade/push/session_refresh.hpp"
#include "model/trace.hpp"

namespace kelvaro::dxtrade {

namespace {

using Clock = std::chrono::steady_clock;

std::string quoted_or_none(const std::optional<std::string>& id) {
    // Gives text such as Some("A1") or None for the trace line.
    return id ? fmt::format("Some(\"{}\")", *id) : "None";
}

void trace_short_locates(std::string_view label, const model::AppState& state) {
    model::write_trace_line(fmt::format("[connect] {} short locate: {} destinations, {} requests", label,
                                        state.short_locate_destinations.size(), state.short_locates.size()));
}

// Reads push frames into the state for `length`, retrying time-outs; a
// close frame or any other read error ends it early. No read outlasts the
// drain's end.
void drain(OpenedSession& session, const SessionTimings& timings) {
    std::this_thread::sleep_for(timings.pause_before_drain);
    const auto until = Clock::now() + timings.drain;
    // The clock is reread each turn; each read is capped at the time left, so with a 2 s drain, a
    // 500 ms read time-out and 300 ms left, the last read waits at most 300 ms.
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
        auto message =
            session.connection.read(std::min<std::chrono::nanoseconds>(timings.drain_read_timeout, until - now));
        if (!message || message->kind == net::WsMessageKind::Close) break;
        // Non-text frames are skipped; one text frame may carry several messages, which are
        // applied to the state in order.
        if (message->kind != net::WsMessageKind::Text) continue;
        for (DxTradeMessage& decoded : parse_atmosphere_frame(message->payload).messages)
            apply_message(session.state, std::move(decoded));
    }
}

// A second handshake after the switch to another account; short-locate
// lists that the new connection does not report are carried over.
model::Result<void> reconnect_push(OpenedSession& session, const SessionTimings& timings) {
    // Copies are taken because the handshake result replaces session.state wholesale below;
    // without them the old connection's short-locate lists would be lost.
    auto destinations = session.state.short_locate_destinations;
    auto requests = session.state.short_locates;
    model::write_trace_line(fmt::format("[connect] Saved {} destinations and {} locates before new WS",
                                        destinations.size(), requests.size()));
    (void)session.connection.close();
    // The handshake uses the jar's current cookie header, which switch_account was given and may
    // have updated.
    auto reopened = handshake(session.base_url, session.jar.to_header_string(), timings.handshake);
    if (!reopened) return std::unexpected(reopened.error());
    session.state = std::move(reopened->state);
    session.tracking_id = std::move(reopened->tracking_id);
    session.connection = std::move(reopened->connection);
    model::write_trace_line(fmt::format("[connect] New WS handshake: {} destinations, {} requests",
                                        session.state.short_locate_destinations.size(),
                                        session.state.short_locates.size()));
    // A list is carried over only when the new one is empty; a non-empty new list wins whole, with
    // no merge of entries.
    if (session.state.short_locate_destinations.empty() && !destinations.empty())
        session.state.short_locate_destinations = std::move(destinations);
    if (session.state.short_locates.empty() && !requests.empty()) session.state.short_locates = std::move(requests);
    return {};
}

model::Result<void> switch_to(OpenedSession& session, const std::string& target, const SessionTimings& timings,
                              const model::ConnectProgress& progress) {
    const auto current = session.state.current_account_id();
    // No current account counts as needing a new connection; with current "A1" and target "A1" the
    // switch request and drain still run, but no second handshake.
    const bool needs_new_ws = !current || *current != target;
    model::write_trace_line(fmt::format("[connect] Account switch: target={}, current={}, needs_new_ws={}", target,
                                        quoted_or_none(current), needs_new_ws));
    trace_short_locates("Pre-drain", session.state);
    // A refused switch returns before "settling" is reported, so open_session's step counter stays
    // at 3 and it reports "settling" itself.
    if (auto switched = switch_account(*session.http_client, session.base_url, session.csrf_token, target, session.jar);
        !switched)
        return switched;
    model::report_step(progress, "settling", kSessionOpenSteps, kSessionOpenSteps);
    drain(session, timings);
    trace_short_locates("Post-drain", session.state);
    if (needs_new_ws) {
        if (auto reopened = reconnect_push(session, timings); !reopened) return reopened;
    }
    trace_short_locates("Final", session.state);
    return {};
}

model::Result<void> guard_live_account(const model::AppState& state) {
    // Only paper_money equal to true passes; the error carries "unknown" when no account is
    // current, else the account id and its paper_money value.
    if (!state.current_account) return std::unexpected(model::Error::live_account_guard("unknown", std::nullopt));
    if (state.current_account->paper_money == true) return {};
    return std::unexpected(
        model::Error::live_account_guard(state.current_account->id, state.current_account->paper_money));
}

// Looks up the account's routes, then their "STOCK" entry; none when the account is absent or
// either lookup misses.
std::optional<std::string> stock_route_of(const model::AppState& state, const std::optional<std::string>& account) {
    if (!account) return std::nullopt;
    const auto routes = state.default_routes.find(*account);
    if (routes == state.default_routes.end()) return std::nullopt;
    const auto stock = routes->second.find("STOCK");
    if (stock == routes->second.end()) return std::nullopt;
    return stock->second;
}

// Saves a default stock route for the target account: through the push
// connection, or through REST when the frame cannot be sent.
void repair_route(OpenedSession& session, const std::string& target, const SessionTimings& timings) {
    // Falls back to "SMART" when no stock route is known; for target "A1" the key is
    // "DEFAULT_ORDER_ROUTE_A1 STOCK" and the frame is
    // {"body":{"settings":{key:route}},"type":"SAVE_USER_SETTINGS"}.
    const std::string route = stock_route_of(session.state, target).value_or("SMART");
    const std::string key = fmt::format("DEFAULT_ORDER_ROUTE_{} STOCK", target);
    nlohmann::json settings = nlohmann::json::object();
    settings["settings"][key] = route;
    nlohmann::json frame = nlohmann::json::object();
    frame["body"] = settings;
    frame["type"] = "SAVE_USER_SETTINGS";
    const auto dump = [](const nlohmann::json& value) {
        // The replace handler substitutes invalid UTF-8 instead of throwing, so building the frame
        // text cannot throw.
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    // After a sent frame the pause gives the server time before the connect goes on; the REST
    // fallback sends only the settings object, without the frame wrapper.
    if (session.connection.send_text(dump(frame))) {
        std::this_thread::sleep_for(timings.after_settings_frame);
    } else {
        auto answer = session.http_client->send(
            net::HttpRequest{.method = net::HttpMethod::Put,
                             .url = fmt::format("{}/api/users/settings", session.base_url),
                             .headers = settings_fallback_headers(session.csrf_token, session.jar.to_header_string()),
                             .body = dump(settings)});
        // A REST failure is only traced; the connect still succeeds.
        if (!answer)
            model::write_trace_line(fmt::format("[connect] WARNING: Could not set default stock route via REST: {}",
                                                answer.error().description));
    }
    // Set only when open_session's own route lookup found none, so a known route is never
    // overwritten here.
    if (!session.default_stock_route) session.default_stock_route = route;
}

}  // namespace

std::string trimmed_base_url(std::string_view configured) {
    while (configured.ends_with('/')) configured.remove_suffix(1);
    return std::string(configured);
}

model::Result<OpenedSession> open_session(const config::Config& config, const SessionTimings& timings,
                                          const model::ConnectProgress& progress) {
    // Read later to decide whether "settling" still has to be reported.
    int reached = 0;  // the last step reported
    const model::ConnectProgress step = [&](std::string_view name, int index, int count) {
        reached = index;
        model::report_step(progress, name, index, count);
    };
    step("login", 1, kSessionOpenSteps);
    auto client = std::make_unique<net::HttpClient>(net::HttpClientOptions{
        .timeout = timings.request_timeout, .user_agent = std::string(BROWSER_USER_AGENT), .follow_redirects = false});
    const std::string base_url = trimmed_base_url(config.broker.base_url);
    auto credentials = config::load_credentials(timings.store_deadline);
    if (!credentials) return std::unexpected(credentials.error());

    CookieJar jar;
    auto csrf = fetch_login_page(*client, base_url, jar);
    if (!csrf) return std::unexpected(csrf.error());
    if (auto in = log_in(*client, base_url, credentials->first, credentials->second, jar); !in)
        return std::unexpected(in.error());
    step("push connection", 2, kSessionOpenSteps);
    auto opened = handshake(base_url, jar.to_header_string(), timings.handshake);
    if (!opened) return std::unexpected(opened.error());

    // Positional aggregate order must match OpenedSession's fields: base_url, csrf_token,
    // tracking_id, default_stock_route, http_client, jar, current_account, state, connection.
    OpenedSession session{base_url,       std::move(*csrf), std::move(opened->tracking_id), std::nullopt,
                          std::move(client), std::move(jar), std::nullopt, std::move(opened->state),
                          std::move(opened->connection)};
    // The configured account wins; without one, the server's current account is used, so the
    // switch runs with no second handshake.
    std::optional<std::string> target = config.account.id ? config.account.id : session.state.current_account_id();
    if (target) {
        // A refused switch does not fail the connect: the session stays on
        // the account the server reports as current, and the trader is told.
        step("account switch", 3, kSessionOpenSteps);
        if (auto switched = switch_to(session, *target, timings, step); !switched) {
            const std::optional<std::string> current = session.state.current_account_id();
            model::write_trace_line(fmt::format("[connect] Account switch to {} refused: {}", *target,
                                                switched.error().render()));
            session.notices.push_back(model::event::Notice{
                model::event::NoticeSeverity::Warning,
                fmt::format("The configured account {} could not be selected ({}); trading stays on {}", *target,
                            switched.error().render(), current.value_or("the server's current account"))});
            // After a refused switch, the route repair and current_account below use the server's
            // current account.
            target = current;
        }
    }
    // Without a (successful) switch there was no drain: the last step still shows.
    if (reached < kSessionOpenSteps) step("settling", kSessionOpenSteps, kSessionOpenSteps);
    // The guard runs after the switch, so it checks the account actually selected, not the
    // configured one.
    if (!config.account.allow_live) {
        if (auto guarded = guard_live_account(session.state); !guarded) return std::unexpected(guarded.error());
    }
    // The route is read for the state's current account, which after a second handshake reflects
    // the new connection.
    session.default_stock_route = stock_route_of(session.state, session.state.current_account_id());
    // The repair runs only with a target and only when the state reports no user route.
    if (target && !session.state.has_user_route()) repair_route(session, *target, timings);
    config::log_always(fmt::format("[connect] Final cookie keys: {}", cookie_names_text(session.jar.to_header_string())));
    // Without a target this falls back to the state's current account id, which may also be none.
    session.current_account = target ? target : session.state.current_account_id();
    return session;
}

}  // namespace kelvaro::dxtrade
