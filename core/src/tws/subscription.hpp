#pragma once
// The messages that belong to one request (or to the order updates), handed
// from the client's reader thread to the requester. It can be polled
// without waiting or read while blocking; it ends with an error when the
// connection is lost, or when the client closes it.
//
//     while (auto message = subscription->next()) { ... }   // blocks
//     if (auto error = subscription->error()) report(*error);

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "model/error.hpp"
#include "tws/messages.hpp"

namespace kelvaro::tws {

class Subscription {
public:
    // Reader side.
    void push(IncomingMessage message);
    // Ends the subscription; messages already queued can still be read.
    void close(std::optional<model::Error> error = std::nullopt);

    // Requester side. From now on a blocking read that finds nothing by
    // `deadline` ends the subscription with `error`: an answer that does not
    // come cannot block its reader for ever.
    void end_waits_at(std::chrono::steady_clock::time_point deadline, model::Error error);
    // nullopt: nothing queued right now.
    std::optional<IncomingMessage> try_next();
    // Blocks until a message arrives; nullopt once ended and drained.
    std::optional<IncomingMessage> next();
    // Waits at most `wait` for a message; nullopt when none came (or the
    // subscription has ended: ended() tells which).
    std::optional<IncomingMessage> next_for(std::chrono::milliseconds wait);
    bool ended() const;
    std::optional<model::Error> error() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<IncomingMessage> queue_;
    bool closed_ = false;
    std::optional<model::Error> error_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::optional<model::Error> deadline_error_;
};

}  // namespace kelvaro::tws
