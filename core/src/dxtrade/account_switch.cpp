/*
 * Sends the account switch POST and keeps the caller's jar in step with the answer, whether the
 * switch succeeds or is refused. A refused answer is also traced with an excerpt of its body
 * before the error is returned.
 */
#include "dxtrade/account_switch.hpp"

#include <fmt/format.h>

#include "dxtrade/header_sets.hpp"
#include "model/text.hpp"
#include "model/trace.hpp"
#include "net/url.hpp"

namespace kelvaro::dxtrade {

model::Result<void> switch_account(const net::HttpClient& client, std::string_view base_url,
                                   std::string_view csrf_token, std::string_view account_id, CookieJar& jar) {
    auto answer = client.send(
        net::HttpRequest{.method = net::HttpMethod::Post,
                         .url = fmt::format("{}/api/accounts/switch?accountId={}", base_url, net::percent_encode(account_id)),
                         .headers = switch_headers(base_url, csrf_token, jar.to_header_string()),
                         .body = {}});
    if (answer) {
        jar.merge_from_response(answer->headers);
        return {};
    }
    // A transport failure carries no response, so there are no cookies to merge and nothing to
    // trace.
    if (!answer.error().is_status()) return std::unexpected(answer.error().to_error());
    const net::HttpResponse& refused = *answer.error().response;
    // Cookies from a refused answer are merged as well, so the jar still matches what the server
    // set.
    jar.merge_from_response(refused.headers);
    model::write_trace_line(fmt::format("[auth] switch_account got {} for account {}: {}", refused.status, account_id,
                                        model::answer_excerpt(refused.body)));
    // A refused switch leaves the session on its old account.
    return std::unexpected(answer.error().to_error());
}

}  // namespace kelvaro::dxtrade
