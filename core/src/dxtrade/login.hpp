#pragma once
// The login steps of a DXtrade session: the login page with its CSRF token,
// and the login request itself.
//
//     auto csrf = fetch_login_page(client, base_url, jar);
//     if (!csrf) return std::unexpected(csrf.error());
//     if (auto in = log_in(client, base_url, credentials, jar); !in) return std::unexpected(in.error());

#include <string>
#include <string_view>

#include "dxtrade/cookie_jar.hpp"
#include "dxtrade/rest_answers.hpp"
#include "model/error.hpp"
#include "net/http_client.hpp"

namespace kelvaro::dxtrade {

// {"password":"...","username":"..."}: compact, members in ascending key order.
std::string login_body(std::string_view username, std::string_view password);

// GET of the login page: merges its cookies and returns the CSRF token.
model::Result<std::string> fetch_login_page(const net::HttpClient& client, std::string_view base_url, CookieJar& jar);

// POST of the login: merges its cookies and checks the answer.
model::Result<void> log_in(const net::HttpClient& client, std::string_view base_url, std::string_view username,
                           std::string_view password, CookieJar& jar);

}  // namespace kelvaro::dxtrade
