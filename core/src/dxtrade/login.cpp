#include "dxtrade/login.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade/header_sets.hpp"

namespace kelvaro::dxtrade {

namespace {

// The indented answer; empty when it cannot be printed (invalid UTF-8).
std::string indented(const nlohmann::json& answer) {
    try {
        return answer.dump(2);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

}  // namespace

std::string extract_csrf_token(std::string_view page) {
    constexpr std::string_view NAME = "name=\"csrf\"";
    constexpr std::string_view CONTENT = "content=\"";
    const auto name = page.find(NAME);
    if (name == std::string_view::npos) return {};
    const auto content = page.find(CONTENT, name + NAME.size());
    if (content == std::string_view::npos) return {};
    const auto start = content + CONTENT.size();
    const auto end = page.find('"', start);
    if (end == std::string_view::npos) return {};
    return std::string(page.substr(start, end - start));
}

std::string login_body(std::string_view username, std::string_view password) {
    nlohmann::json body = nlohmann::json::object();
    body["password"] = password;
    body["username"] = username;
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

model::Result<void> check_login_answer(std::string_view body) {
    nlohmann::json answer;
    try {
        answer = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& failure) {
        return std::unexpected(model::Error::io(fmt::format("Failed to read JSON: {}", failure.what())));
    }
    const auto pointer = nlohmann::json::json_pointer("/loginInfoTO/successful");
    if (answer.contains(pointer) && answer.at(pointer).is_boolean() && answer.at(pointer).get<bool>()) return {};
    return std::unexpected(model::Error::login(fmt::format("Login failed: {}", indented(answer))));
}

model::Result<std::string> fetch_login_page(const net::HttpClient& client, std::string_view base_url, CookieJar& jar) {
    auto answer = client.send(net::HttpRequest{
        .method = net::HttpMethod::Get, .url = std::string(base_url), .headers = login_page_headers(), .body = {}});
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
    return check_login_answer(answer->body);
}

}  // namespace kelvaro::dxtrade
