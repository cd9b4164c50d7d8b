#pragma once
// Opening a DXtrade session: login page, login, push handshake, the switch
// to the target account with its drain (and a second handshake when the
// account changes), the live-account guard and the default stock route.
// `connect` wraps the result into the handle and the streamer.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "dxtrade/cookie_jar.hpp"
#include "dxtrade/push/handshake.hpp"
#include "model/connect_progress.hpp"
#include "model/error.hpp"
#include "model/events.hpp"
#include "model/state.hpp"
#include "net/http_client.hpp"
#include "net/websocket_client.hpp"

namespace kelvaro::dxtrade {

struct SessionTimings {
    HandshakeTimings handshake;
    std::chrono::nanoseconds pause_before_drain = std::chrono::seconds(2);
    std::chrono::nanoseconds drain = std::chrono::seconds(2);
    std::chrono::nanoseconds drain_read_timeout = std::chrono::milliseconds(500);
    std::chrono::nanoseconds after_settings_frame = std::chrono::milliseconds(500);
    std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds store_deadline = std::chrono::seconds(5);
};

struct OpenedSession {
    std::string base_url;
    std::string csrf_token;
    std::string tracking_id;
    std::optional<std::string> default_stock_route;
    std::unique_ptr<net::HttpClient> http_client;
    CookieJar jar;
    std::optional<std::string> current_account;
    model::AppState state;
    net::WebSocketClient connection;
    // What the trader must hear about the connect (a configured account that
    // could not be selected); the stream sends them first.
    std::vector<model::event::Notice> notices = {};
};

// The configured base URL without any trailing "/".
std::string trimmed_base_url(std::string_view configured);

// The steps reported to `progress`, in order: "login" (credentials, login
// page, login), "push connection" (the handshake), "account switch" (only
// with an account to switch to) and "settling" (the drain after the switch,
// a second handshake, the live-account guard and the route repair).
inline constexpr int kSessionOpenSteps = 4;

model::Result<OpenedSession> open_session(const config::Config& config, const SessionTimings& timings = {},
                                          const model::ConnectProgress& progress = {});

}  // namespace kelvaro::dxtrade
