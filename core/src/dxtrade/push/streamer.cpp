/*
 * Runs the push stream on its own thread. DxTradeStreamer::start moves the connection, a fresh
 * event sender and the optional refresher into a StreamLoop, and stream starts that loop on a new
 * thread. Each turn does one blocking read, then the liveness check, then the keep-alive and
 * session-refresh timers, all measured on the steady clock. Every path that stops the loop goes
 * through end, which closes the connection; the front end learns of a lost link only through the
 * LinkState events sent before that.
 */
#include "dxtrade/push/streamer.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "dxtrade/push/events.hpp"
#include "dxtrade/push/frame.hpp"
#include "model/event_channel.hpp"
#include "model/trace.hpp"

namespace kelvaro::dxtrade {

namespace {

using Clock = std::chrono::steady_clock;

// Any step that returns End has already closed the connection through end.
enum class Step { Continue, End };

class StreamLoop {
public:
    // The refresh clock starts first_refresh_early in the past, so with the default timings the
    // first session refresh comes 105 s after the start and later ones every 120 s.
    StreamLoop(net::WebSocketClient connection, model::Sender<model::BrokerEvent> sender,
               std::optional<SessionRefresher> refresher, StreamTimings timings)
        : connection_(std::move(connection)),
          sender_(std::move(sender)),
          refresher_(std::move(refresher)),
          timings_(timings),
          last_keepalive_(Clock::now()),
          last_refresh_(Clock::now() - timings.first_refresh_early),
          last_ping_(Clock::now()),
          last_life_(Clock::now()) {}

    // Every turn first checks that the front end still listens: after a
    // disconnect the receiver is gone, and a server that keeps sending pings
    // (which produce no event) must not keep the connection and the session
    // refresh alive.
    void run() {
        // Keep-alive and refresh run only after the read and the liveness check both let the loop
        // go on. The refresh runs synchronously on this thread, so no frame is read until it
        // returns.
        while (sender_.receiver_alive() && read_one() == Step::Continue && watch_liveness() == Step::Continue) {
            keep_alive();
            refresh();
        }
        // A loop that stopped through a step has already closed the connection; only a vanished
        // receiver still needs the close here.
        if (!sender_.receiver_alive()) (void)end();
    }

private:
    Step read_one() {
        auto message = connection_.read();
        if (!message) {
            model::write_trace_line(fmt::format("[ws] Stream error (closing): {}", message.error().text()));
            return lost(fmt::format("push stream error: {}", message.error().text()));
        }
        // Every kind except a read time-out counts as life, including pings, pongs and binary
        // frames, and may first send LinkState Live after a stale spell.
        if (message->kind != net::WsMessageKind::TimedOut && alive() == Step::End) return Step::End;
        switch (message->kind) {
            case net::WsMessageKind::Text:
                return forward(message->payload);
            case net::WsMessageKind::Ping:
                // The WebSocket client has already answered with a pong
                // carrying the same payload.
                return Step::Continue;
            case net::WsMessageKind::Close:
                model::write_trace_line("[ws] Server sent Close frame \u2014 stream ending");
                return lost("the server closed the push stream");
            case net::WsMessageKind::TimedOut:
                // A time-out is not life, so a silent link still moves towards Stale while the
                // front end keeps getting Heartbeats.
                return send(model::BrokerEvent{model::event::Heartbeat{}});
            case net::WsMessageKind::Binary:
            case net::WsMessageKind::Pong:
                return Step::Continue;
        }
        return Step::Continue;
    }

    Step forward(std::string_view text) {
        // Stops at the first event the receiver no longer takes; the rest of that frame is
        // dropped.
        for (DxTradeMessage& message : parse_atmosphere_frame(text).messages)
            for (model::BrokerEvent& event : into_broker_events(std::move(message)))
                if (send(std::move(event)) == Step::End) return Step::End;
        return Step::Continue;
    }

    Step send(model::BrokerEvent event) {
        if (sender_.send(std::move(event))) return Step::Continue;
        return end();
    }

    Step end() {
        (void)connection_.close();
        return Step::End;
    }

    // Reports the end of the link to the front end, then ends the thread.
    Step lost(std::string reason) {
        (void)sender_.send(model::event::LinkState{model::event::LinkStatus::Lost, std::move(reason), 0});
        return end();
    }

    // Something arrived: the link lives. After a stale spell the front end
    // hears that it is live again.
    Step alive() {
        last_life_ = Clock::now();
        if (!stale_) return Step::Continue;
        stale_ = false;
        return send(model::event::LinkState{model::event::LinkStatus::Live, "the push stream is sending again", 0});
    }

    // Pings every ping_every; reports Stale once nothing arrived for stale_after.
    Step watch_liveness() {
        const auto now = Clock::now();
        // Pings go out on their own timer, whether or not anything arrived.
        if (now - last_ping_ >= timings_.ping_every) {
            last_ping_ = now;
            if (auto sent = connection_.send_ping("kelvaro"); !sent) {
                model::write_trace_line(fmt::format("[ws] ping FAILED (closing): {}", sent.error().text()));
                return lost(fmt::format("push stream ping failed: {}", sent.error().text()));
            }
        }
        // stale_ makes Stale go out once per quiet spell. The seconds are truncated, so 17.8 s of
        // silence reads as 17 s.
        if (!stale_ && now - last_life_ >= timings_.stale_after) {
            stale_ = true;
            const auto quiet = std::chrono::duration_cast<std::chrono::seconds>(now - last_life_).count();
            return send(model::event::LinkState{model::event::LinkStatus::Stale,
                                                fmt::format("nothing from the push stream for {} s", quiet), 0});
        }
        return Step::Continue;
    }

    void keep_alive() {
        if (Clock::now() - last_keepalive_ < timings_.keepalive_every) return;
        // A failed keep-alive is only traced. The timer is reset anyway, so the next try waits a
        // full keepalive_every.
        if (auto sent = connection_.send_text("X"); !sent)
            model::write_trace_line(fmt::format("[ws] keepalive send FAILED: {}", sent.error().text()));
        last_keepalive_ = Clock::now();
    }

    void refresh() {
        if (Clock::now() - last_refresh_ < timings_.refresh_every) return;
        if (refresher_) refresh_session(*refresher_);
        last_refresh_ = Clock::now();
    }

    net::WebSocketClient connection_;
    model::Sender<model::BrokerEvent> sender_;
    std::optional<SessionRefresher> refresher_;
    StreamTimings timings_;
    Clock::time_point last_keepalive_;
    Clock::time_point last_refresh_;
    Clock::time_point last_ping_;
    Clock::time_point last_life_;
    bool stale_ = false;
};

}  // namespace

DxTradeStreamer::DxTradeStreamer(net::WebSocketClient connection, std::optional<SessionRefresher> refresher,
                                 StreamTimings timings)
    : connection_(std::move(connection)), refresher_(std::move(refresher)), timings_(timings) {}

model::Result<model::StreamStart> DxTradeStreamer::start() && {
    // The read timeout goes on the connection before it is moved away; it sets how often reads
    // return TimedOut and so how often Heartbeats go out.
    connection_.set_read_timeout(timings_.read_timeout);
    auto [sender, receiver] = model::make_event_channel();
    // The first notices enter the channel before the thread exists, so they come before every
    // stream event; their send results are ignored.
    for (model::event::Notice& notice : first_notices_) (void)sender.send(std::move(notice));
    auto thread = stream(std::move(connection_), std::move(sender), std::move(refresher_), timings_);
    if (!thread) return std::unexpected(thread.error());
    return model::StreamStart{std::move(receiver), std::move(*thread)};
}

model::Result<std::thread> stream(net::WebSocketClient connection, model::Sender<model::BrokerEvent> sender,
                                  std::optional<SessionRefresher> refresher, StreamTimings timings) {
    try {
        // The loop is built inside the lambda capture, and the lambda is mutable because run
        // changes the loop's timers and flags. The std::thread constructor reports a thread that
        // cannot start by throwing std::system_error.
        return std::thread([loop = StreamLoop(std::move(connection), std::move(sender), std::move(refresher),
                                              timings)]() mutable { loop.run(); });
    } catch (const std::system_error& failure) {
        return std::unexpected(
            model::Error::websocket(fmt::format("Failed to start the push stream thread: {}", failure.what())));
    }
}

}  // namespace kelvaro::dxtrade
