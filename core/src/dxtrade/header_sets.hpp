#pragma once
// The browser-like header sets of the DXtrade requests, in their exact
// order. The user agent is a setting of the HTTP client, not one of these.
//
//     request.headers = login_headers(base_url, jar.to_header_string());

#include <string>
#include <string_view>
#include <vector>

#include "net/header.hpp"

namespace kelvaro::dxtrade {

inline constexpr std::string_view BROWSER_SEC_CH_UA = R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";

// GET of the login page: navigation headers, no cookie.
std::vector<net::Header> login_page_headers();
// POST of the login: JSON, same origin, the jar's cookies, no CSRF token.
std::vector<net::Header> login_headers(std::string_view base_url, std::string cookie_header);
// The login set with X-CSRF-Token right after X-Requested-With.
std::vector<net::Header> switch_headers(std::string_view base_url, std::string_view csrf_token,
                                        std::string cookie_header);
// The 16 headers of every later REST request: the switch set with
// X-Atmosphere-tracking-id right after X-CSRF-Token.
std::vector<net::Header> session_headers(std::string_view base_url, std::string_view csrf_token,
                                         std::string_view tracking_id, std::string cookie_header);
// The PUT of the user settings when the push frame could not be sent.
std::vector<net::Header> settings_fallback_headers(std::string_view csrf_token, std::string cookie_header);

}  // namespace kelvaro::dxtrade
