/*
 * Builds Error values by kind and turns them into the text the user sees. The error_from_ helpers
 * wrap lower-layer failures in the Http, WebSocket, Json or Io kind, so callers handle a single
 * type.
 */
#include "model/error.hpp"

#include <fmt/format.h>

#include "model/debug_text.hpp"

namespace kelvaro::model {

Error Error::config(std::string text) { return {ErrorKind::Config, std::move(text)}; }
Error Error::login(std::string text) { return {ErrorKind::Login, std::move(text)}; }
Error Error::http(std::string text) { return {ErrorKind::Http, std::move(text)}; }
Error Error::websocket(std::string text) { return {ErrorKind::WebSocket, std::move(text)}; }
Error Error::json(std::string reader_message) { return {ErrorKind::Json, std::move(reader_message)}; }
Error Error::io(std::string io_message) { return {ErrorKind::Io, std::move(io_message)}; }
Error Error::refused(std::string text) { return {ErrorKind::Refused, std::move(text)}; }
Error Error::live_account_guard(std::string account, std::optional<bool> paper_money) {
    return {ErrorKind::LiveAccountGuard, std::move(account), paper_money};
}

std::string Error::render() const {
    switch (kind_) {
    case ErrorKind::Config: return "config error: " + text_;
    case ErrorKind::Login: return "login failed: " + text_;
    case ErrorKind::Http: return "HTTP error: " + text_;
    case ErrorKind::WebSocket: return "WebSocket error: " + text_;
    case ErrorKind::Json: return "JSON error: " + text_;
    case ErrorKind::Io: return "IO error: " + text_;
    // A refusal has no prefix, so its text appears exactly as it was given.
    case ErrorKind::Refused: return text_;
    case ErrorKind::LiveAccountGuard:
        return fmt::format(
            "live account guard: account {} is not a paper account (paperMoney={}). "
            "Set allow_live = true to trade on live accounts.",
            text_, debug_text(paper_money_));
    }
    // Reached only for a kind value outside the enumerators; the bare text is returned.
    return text_;
}

Error error_from_http_status(long status, std::string_view url, std::string_view body) {
    // The body is copied in full with no truncation, so status 404 yields "HTTP 404 from "
    // followed by the url, a colon and the body.
    return Error::http(fmt::format("HTTP {} from {}: {}", status, url, body));
}

Error error_from_http_failure(std::string description) { return Error::http(std::move(description)); }

Error error_from_websocket(std::string description) { return Error::websocket(std::move(description)); }

Error error_from_json(std::string reader_message) { return Error::json(std::move(reader_message)); }

Error error_from_io(const std::error_code& code) { return Error::io(code.message()); }

Error error_from_errno(int errno_value) {
    // errno values map through the generic category, so the message is the standard description of
    // that error number.
    return error_from_io(std::error_code(errno_value, std::generic_category()));
}

}  // namespace kelvaro::model
