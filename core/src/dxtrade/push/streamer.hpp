#pragma once
// The push stream of a DXtrade session. `connect` builds a DxTradeStreamer
// around the connection that the handshake opened; the front end calls
// `start` once, which spawns the stream thread and hands back the receiving
// end of the event channel:
//
//     auto started = std::move(streamer).start();
//     started->thread.detach();
//     while (auto event = started->events.try_recv()) ...
//
// The thread reads frames until the connection ends, sends every decoded
// message as broker events, sends a Heartbeat on each read time-out, a
// keep-alive "X" every 15 s and refreshes the HTTP session every 120 s. It
// ends when the server closes, a read fails, or the receiver is gone.
//
// Link health: a WebSocket ping goes out every 5 s, and any frame or pong
// counts as life. With nothing for 15 s the thread sends LinkState Stale, and
// Live again at the next sign of life; a close frame, a read error or a
// failed ping end the thread after a LinkState Lost with the reason.

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "dxtrade/push/session_refresh.hpp"
#include "model/broker.hpp"
#include "net/websocket_client.hpp"

namespace kelvaro::dxtrade {

struct StreamTimings {
    std::chrono::nanoseconds read_timeout = std::chrono::seconds(5);
    std::chrono::nanoseconds keepalive_every = std::chrono::seconds(15);
    std::chrono::nanoseconds refresh_every = std::chrono::seconds(120);
    // The first refresh comes this much earlier than refresh_every after the start.
    std::chrono::nanoseconds first_refresh_early = std::chrono::seconds(15);
    std::chrono::nanoseconds ping_every = std::chrono::seconds(5);
    std::chrono::nanoseconds stale_after = std::chrono::seconds(15);
};

class DxTradeStreamer final : public model::BrokerStreamer {
public:
    DxTradeStreamer(net::WebSocketClient connection, std::optional<SessionRefresher> refresher,
                    StreamTimings timings = {});

    model::Result<model::StreamStart> start() && override;

    // Notices the stream sends before anything else (from the connect).
    void send_first(std::vector<model::event::Notice> notices) { first_notices_ = std::move(notices); }

private:
    std::vector<model::event::Notice> first_notices_;
    net::WebSocketClient connection_;
    std::optional<SessionRefresher> refresher_;
    StreamTimings timings_;
};

// Spawns the stream thread with the connection, the sender and the refresher.
model::Result<std::thread> stream(net::WebSocketClient connection, model::Sender<model::BrokerEvent> sender,
                                  std::optional<SessionRefresher> refresher, StreamTimings timings);

}  // namespace kelvaro::dxtrade
