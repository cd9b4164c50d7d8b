/*
 * Performs the two login requests. Each merges the answer's cookies into the jar before checking
 * the body. As a result, cookies set by the login page are sent with the login POST, and the CSRF
 * token is read from the page body.
 */
#include "dxtrade/login.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade/header_sets.hpp"

namespace kelvaro::dxtrade {

std::string login_body(std::string_view username, std::string_view password) {
    // A json object keeps its keys sorted, so "password" always comes before "username" whatever
    // order they are assigned in.
    nlohmann::json body = nlohmann::json::object();
    body["password"] = password;
    body["username"] = username;
    // The replace handler substitutes invalid UTF-8 in the credentials instead of throwing from
    // dump.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

model::Result<std::string> fetch_login_page(const net::HttpClient& client, std::string_view base_url, CookieJar& jar) {
    auto answer = client.send(net::HttpRequest{
        .method = net::HttpMethod::Get, .url = std::string(base_url), .headers = login_page_headers(), .body = {}});
    // A transport failure has no answer headers, so the jar is left untouched.
    if (!answer) return std::unexpected(answer.error().to_error());
    jar.merge_from_response(answer->headers);
    return extract_csrf_token(answer->body);
}

model::Result<void> log_in(const net::HttpClient& client, std::string_view base_url, std::string_view username,
                           std::string_view password, CookieJar& jar) {
    auto answer = client.send(net::HttpRequest{.method = net::HttpMethod::Post,
                                               .url = fmt::format("{}/api/auth/login", base_url),
                                               .headers = login_headers(base_url, jar.to_header_string()),
                                               .body = login_body(username, password)});
    if (!answer) return std::unexpected(answer.error().to_error());
    jar.merge_from_response(answer->headers);
    // The cookies are already merged when the body is checked, so a refused login still updates
    // the jar.
    return check_login_answer(answer->body);
}

}  // namespace kelvaro::dxtrade
