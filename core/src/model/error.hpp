#pragma once
// The single error type of the core and the conversions that the adapters
// use when a lower layer (HTTP, WebSocket, JSON, I/O) fails.

#include <expected>
#include <optional>
#include <string>
#include <system_error>

namespace kelvaro::model {

// Refused: the request was checked and refused before anything was sent.
enum class ErrorKind { Config, Login, Http, WebSocket, Json, Io, LiveAccountGuard, Refused };

class Error {
public:
    static Error config(std::string text);
    static Error login(std::string text);
    static Error http(std::string text);
    static Error websocket(std::string text);
    static Error json(std::string reader_message);
    static Error io(std::string io_message);
    // Nothing was sent; the text is shown as it is.
    static Error refused(std::string text);
    static Error live_account_guard(std::string account, std::optional<bool> paper_money);

    ErrorKind kind() const { return kind_; }
    // The payload text (for LiveAccountGuard: the account id).
    const std::string& text() const { return text_; }
    std::optional<bool> paper_money() const { return paper_money_; }

    // The exact user-visible rendering, for example "config error: {}".
    std::string render() const;

    bool operator==(const Error&) const = default;

private:
    Error(ErrorKind kind, std::string text, std::optional<bool> paper_money = std::nullopt)
        : kind_(kind), text_(std::move(text)), paper_money_(paper_money) {}

    ErrorKind kind_;
    std::string text_;
    std::optional<bool> paper_money_;
};

template <class T>
using Result = std::expected<T, Error>;

// Conversions from lower layers.
// A server that answered with an error status: "HTTP {status} from {url}: {body}".
Error error_from_http_status(long status, std::string_view url, std::string_view body);
// Any other HTTP failure (connection, TLS, time-out, malformed answer): the client's own text.
Error error_from_http_failure(std::string description);
Error error_from_websocket(std::string description);
Error error_from_json(std::string reader_message);
Error error_from_io(const std::error_code& code);
// An I/O failure from a C call that set errno.
Error error_from_errno(int errno_value);

}  // namespace kelvaro::model
