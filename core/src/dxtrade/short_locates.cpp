/*
 * Sends the three short-locate POSTs (issue, accept, decline) and an order-history request over
 * the session's HTTP client. Each short-locate call builds a query URL with percent-encoded
 * account and id values and hands it to post_short_locate. That function logs the cookie names and
 * merges any Set-Cookie headers into the shared jar under its mutex. It turns both a server
 * rejection inside a 2xx answer and an HTTP failure into an http error.
 */
#include "dxtrade/short_locates.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/debug_log.hpp"
#include "dxtrade/rest_answers.hpp"
#include "model/text.hpp"
#include "net/url.hpp"

namespace kelvaro::dxtrade {

namespace {

std::string_view step_name(LocateStep step) {
    switch (step) {
        case LocateStep::Issue: return "issue";
        case LocateStep::Accept: return "accept";
        case LocateStep::Decline: return "decline";
    }
    // Gives a name even when step holds a value outside the three enumerators.
    return "issue";
}


// Returns the number of cookies the merge reports as updated; the lock serialises this merge with
// the jar's other users.
std::size_t merge(SharedCookieJar& jar, const net::HttpResponse& answer) {
    const std::lock_guard lock(jar.mutex);
    return jar.jar.merge_from_response(answer.headers);
}

// With no current account the query carries an empty accountId.
std::string current_account_text(const TradingContext& session) { return session.current_account.value_or(""); }

}  // namespace

std::string extract_error_body(const net::HttpFailure& failure, SharedCookieJar& jar) {
    // Connection errors and time-outs have no response: nothing is merged and the body is empty,
    // so parse_sls_error finds nothing and the generic failure text is used.
    if (!failure.is_status()) {
        config::log_always(fmt::format("[sls] Non-HTTP error (connection/timeout): {}", failure.description));
        return {};
    }
    const net::HttpResponse& answer = *failure.response;
    // Cookies set on an error answer are kept as well.
    merge(jar, answer);
    config::log_always(
        fmt::format("[sls] HTTP {} response body: {}", answer.status, model::answer_excerpt(answer.body)));
    return answer.body;
}

void log_cookie_keys(const CookieJar& jar) {
    const std::string header = jar.to_header_string();
    config::log_always(fmt::format("[sls] Cookie keys: {} (len={})", cookie_names_text(header), header.size()));
}

model::Result<void> post_short_locate(const TradingContext& session, SharedCookieJar& jar, LocateStep step,
                                      const std::string& url) {
    const std::string_view name = step_name(step);
    config::log_always(fmt::format("[sls] POST {} ({})", url, name));
    {
        // The lock covers only the logging and is released before the send.
        const std::lock_guard lock(jar.mutex);
        log_cookie_keys(jar.jar);
    }
    auto answer = session.client.send(
        net::HttpRequest{.method = net::HttpMethod::Post, .url = url, .headers = session.headers, .body = std::string()});
    if (answer) {
        const std::size_t cookies = merge(jar, *answer);
        if (step == LocateStep::Issue && cookies > 0)
            config::log_always(fmt::format("[sls] issue Set-Cookie received: {} cookies updated", cookies));
        config::log_always(
            fmt::format("[sls] {} response ({}): {}", name, answer->status, model::answer_excerpt(answer->body)));
        // A 2xx answer can still fail: {"status":"FAILED","message":"No shares"} gives "Short
        // locate issue rejected: No shares".
        if (auto rejected = short_locate_rejection(answer->body)) {
            if (step == LocateStep::Issue) config::log_always(fmt::format("[sls] issue REJECTED by server: {}", *rejected));
            return std::unexpected(model::Error::http(fmt::format("Short locate {} rejected: {}", name, *rejected)));
        }
        return {};
    }
    const std::string error_text = answer.error().description;
    const std::string body = extract_error_body(answer.error(), jar);
    config::log_always(fmt::format("[sls] {} FAILED: {} body={}", name, error_text, model::answer_excerpt(body)));
    // The server's own text wins over the transport description: a 400 with {"error":"bad symbol"}
    // gives "REJECTED: bad symbol".
    if (auto rejection = parse_sls_error(body)) return std::unexpected(model::Error::http(*rejection));
    return std::unexpected(model::Error::http(fmt::format("Short locate {} failed: {}", name, error_text)));
}

model::Result<void> request_short_locate(const TradingContext& session, SharedCookieJar& jar, std::string_view symbol,
                                         std::int64_t quantity) {
    return post_short_locate(session, jar, LocateStep::Issue,
                             fmt::format("{}/api/shortlocate/issue?accountId={}&symbol={}&quantity={}", session.base_url,
                                         net::percent_encode(current_account_text(session)),
                                         net::percent_encode(symbol), quantity));
}

model::Result<void> accept_short_locate(const TradingContext& session, SharedCookieJar& jar, std::string_view id) {
    return post_short_locate(session, jar, LocateStep::Accept,
                             fmt::format("{}/api/shortlocate/accept?accountId={}&shortLocateOrderId={}",
                                         session.base_url, net::percent_encode(current_account_text(session)),
                                         net::percent_encode(id)));
}

// Decline names the id locateId, while accept names it shortLocateOrderId.
model::Result<void> decline_short_locate(const TradingContext& session, SharedCookieJar& jar, std::string_view id) {
    return post_short_locate(session, jar, LocateStep::Decline,
                             fmt::format("{}/api/shortlocate/decline?accountId={}&locateId={}", session.base_url,
                                         net::percent_encode(current_account_text(session)), net::percent_encode(id)));
}

// The result is discarded: a failure is neither logged nor returned, and from_ms and to_ms go into
// the query unchanged.
void request_order_history(const TradingContext& session, std::int64_t from_ms, std::int64_t to_ms) {
    (void)session.client.send(net::HttpRequest{
        .method = net::HttpMethod::Post,
        .url = fmt::format("{}/api/orders/historyToOrders?from={}&to={}", session.base_url, from_ms, to_ms),
        .headers = session.headers,
        .body = std::string()});
}

}  // namespace kelvaro::dxtrade
