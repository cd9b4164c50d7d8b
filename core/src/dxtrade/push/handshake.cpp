#include "dxtrade/push/handshake.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "dxtrade/push/apply_message.hpp"
#include "dxtrade/push/frame.hpp"
#include "net/url.hpp"

namespace kelvaro::dxtrade {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view CONNECTOR_TEMPLATE =
    "{}/client/connector?X-Atmosphere-tracking-id={}&X-Atmosphere-Framework=2.3.2-javascript"
    "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
    "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new&guest-mode=false";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Decodes one text frame into the state; a tracking id it carries replaces
// the current one, or only fills an empty one. Returns whether the frame held
// an account list.
bool apply_frame(OpenedPush& push, std::string_view text, bool replace_tracking_id) {
    AtmosphereFrame frame = parse_atmosphere_frame(text);
    if (frame.tracking_id && (replace_tracking_id || push.tracking_id.empty()))
        push.tracking_id = std::move(*frame.tracking_id);
    bool saw_accounts = false;
    for (DxTradeMessage& message : frame.messages) {
        saw_accounts = saw_accounts || is_accounts(message);
        apply_message(push.state, std::move(message));
    }
    return saw_accounts;
}

enum class ReadEnd { Deadline, Closed, AccountsSeen };

// Reads until the deadline passes or the connection ends. While collecting,
// every tracking id replaces the current one and an account list ends the
// phase; while settling, only the first tracking id is taken.
// No single read outlasts the phase: each waits at most the time left (and
// never longer than the read time-out).
ReadEnd read_until(OpenedPush& push, Clock::time_point deadline, std::chrono::nanoseconds read_timeout,
                   bool collecting) {
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        auto message = push.connection.read(std::min<std::chrono::nanoseconds>(read_timeout, deadline - now));
        if (!message) return ReadEnd::Closed;
        switch (message->kind) {
            case net::WsMessageKind::Text:
                if (apply_frame(push, message->payload, collecting) && collecting) return ReadEnd::AccountsSeen;
                break;
            case net::WsMessageKind::Close:
                return ReadEnd::Closed;
            default:  // binary, ping, pong, read time-out
                break;
        }
    }
    return ReadEnd::Deadline;
}

}  // namespace

std::string websocket_base(std::string_view base_url) {
    return replace_all(replace_all(std::string(base_url), "https://", "wss://"), "http://", "ws://");
}

std::string connector_url(std::string_view base_url) {
    return fmt::format(fmt::runtime(CONNECTOR_TEMPLATE), websocket_base(base_url), "0");
}

std::string push_host(std::string_view base_url) {
    std::string_view rest = base_url;
    if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos)
        rest = rest.substr(scheme_end + 3);
    return std::string(rest.substr(0, rest.find('/')));
}

std::vector<net::Header> upgrade_headers(std::string_view base_url, std::string_view cookie_header) {
    return {
        {"Host", push_host(base_url)},
        {"Cookie", std::string(cookie_header)},
        {"Origin", std::string(base_url)},
        {"Connection", "Upgrade"},
        {"Upgrade", "websocket"},
        {"Sec-WebSocket-Version", "13"},
        {"Sec-WebSocket-Key", ""},
    };
}

void set_read_timeout(net::WebSocketClient& connection, std::int64_t seconds, std::int64_t nanoseconds) {
    connection.set_read_timeout(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds));
}

model::Result<OpenedPush> handshake(std::string_view base_url, std::string_view cookie_header,
                                    const HandshakeTimings& timings) {
    const std::string url = connector_url(base_url);
    if (auto parsed = net::parse_url(url); !parsed)
        return std::unexpected(model::Error::websocket(fmt::format("Failed to build WS request: {}", parsed.error().text())));

    auto connection = net::WebSocketClient::connect(url, upgrade_headers(base_url, cookie_header), timings.connect_timeout);
    if (!connection) return std::unexpected(connection.error());

    OpenedPush push{model::AppState::new_state(), std::string(), std::move(*connection)};
    push.connection.set_read_timeout(timings.read_timeout);
    if (read_until(push, Clock::now() + timings.collect, timings.read_timeout, true) == ReadEnd::AccountsSeen)
        read_until(push, Clock::now() + timings.settle, timings.read_timeout, false);
    return push;
}

}  // namespace kelvaro::dxtrade
