/*
 * Keeps an HTTP session alive by sending one GET for the user settings with the shared jar's
 * cookies, then merging Set-Cookie headers of the answer back into the jar. The jar is locked only
 * while read or merged, never across the request. Every outcome is logged rather than returned; a
 * success is logged only when cookies were merged.
 */
#include "dxtrade/push/session_refresh.hpp"

#include <fmt/format.h>

#include "config/debug_log.hpp"
#include "net/http_client.hpp"

namespace kelvaro::dxtrade {

namespace {

// Builds the Cookie header under the jar's lock so a concurrent merge cannot change it mid-read.
std::string jar_header(SharedCookieJar& shared) {
    const std::lock_guard lock(shared.mutex);
    return shared.jar.to_header_string();
}

// Returns the count the jar reports as merged, which decides whether a success is logged.
std::size_t merge_cookies(SharedCookieJar& shared, const net::HttpResponse& answer) {
    const std::lock_guard lock(shared.mutex);
    return shared.jar.merge_from_response(answer.headers);
}

// Sends the refresher's tracking id and CSRF token alongside the cookies.
net::HttpRequest settings_request(const SessionRefresher& refresher, std::string cookie_header) {
    return net::HttpRequest{
        .method = net::HttpMethod::Get,
        .url = fmt::format("{}/api/users/settings", refresher.base_url),
        .headers = {{"Accept", "application/json"},
                    {"X-Requested-With", "XMLHttpRequest"},
                    {"X-CSRF-Token", refresher.csrf_token},
                    {"X-Atmosphere-tracking-id", refresher.tracking_id},
                    {"Cookie", std::move(cookie_header)},
                    {"Sec-Fetch-Dest", "empty"},
                    {"Sec-Fetch-Mode", "cors"},
                    {"Sec-Fetch-Site", "same-origin"}},
        .body = std::nullopt,
    };
}

}  // namespace

void refresh_session(const SessionRefresher& refresher) {
    // Without a shared jar there is nothing to send or update, so no request is made.
    if (!refresher.cookie_jar) return;
    const net::HttpClient client(net::HttpClientOptions{
        .timeout = refresher.timeout, .user_agent = std::string(BROWSER_USER_AGENT), .follow_redirects = false});
    auto answer = client.send(settings_request(refresher, jar_header(*refresher.cookie_jar)));
    if (answer) {
        const std::size_t merged = merge_cookies(*refresher.cookie_jar, *answer);
        if (merged > 0) config::log_always(fmt::format("[ws] HTTP session refresh: {} Set-Cookie headers merged", merged));
        return;
    }
    // A status error still carries the response, so its cookies are merged before the failure is
    // logged.
    if (answer.error().is_status()) {
        const net::HttpResponse& error_answer = *answer.error().response;
        const std::size_t merged = merge_cookies(*refresher.cookie_jar, error_answer);
        config::log_always(fmt::format("[ws] HTTP session refresh FAILED: HTTP {} (cookies updated: {})",
                                       error_answer.status, merged > 0));
        return;
    }
    // Any other error has no response, so the jar is left unchanged.
    config::log_always(
        fmt::format("[ws] HTTP session refresh FAILED: {} (connection/timeout error)", answer.error().description));
}

}  // namespace kelvaro::dxtrade
