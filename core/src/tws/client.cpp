/*
 * Runs one TWS connection. connect() opens the socket, has handshake() read frames until the
 * version answer, sends startApi, then starts a reader thread and waits for nextValidId. The
 * reader thread decodes each frame, and deliver() routes it under mutex_ through the routes_
 * multimap and the two fixed subscriptions. Pushes happen after the lock is released. A framing
 * error, a peer close or close() sets lost_, and end_everything() then ends every subscription
 * with that one reason.
 */
#include "tws/client.hpp"

#include <array>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "config/debug_log.hpp"
#include "tws/decode.hpp"
#include "tws/framing.hpp"
#include "tws/handshake.hpp"
#include "tws/requests.hpp"

namespace kelvaro::tws {
namespace {

// Used when receive returns zero bytes; `when` names the phase and is empty for the reader thread.
model::Error closed_by_peer(std::string_view when) {
    return model::Error::io(fmt::format("connection reset: TWS/Gateway closed the connection {}", when));
}

// Reads from the socket until `buffer` yields a frame.
model::Result<std::string> read_frame(const TcpSocket& socket, FrameBuffer& buffer, std::string_view when) {
    std::array<char, 4096> chunk{};
    while (true) {
        // next_frame gives an error, an empty optional when more bytes are needed, or a whole
        // frame; only the empty case reads more.
        auto frame = buffer.next_frame();
        if (!frame) return std::unexpected(frame.error());
        if (*frame) return std::move(**frame);
        // A receive timeout set by connect() comes back here as an error.
        auto got = socket.receive(chunk);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return std::unexpected(closed_by_peer(when));
        buffer.append(std::string_view(chunk.data(), *got));
    }
}

}  // namespace

TwsClient::TwsClient(PrivateTag /*unused*/, TcpSocket socket) : socket_(std::move(socket)) {}

// Static so it can run on the bare socket before any client object exists.
model::Result<std::pair<int, std::string>> TwsClient::handshake(const TcpSocket& socket, std::string& leftover) {
    if (auto sent = socket.send_all(opening_bytes()); !sent) return std::unexpected(sent.error());
    FrameBuffer buffer;
    while (true) {
        auto frame = read_frame(socket, buffer, "during the handshake");
        if (!frame) return std::unexpected(frame.error());
        auto hello = parse_server_hello(*frame);
        if (!hello) return std::unexpected(hello.error());
        if (!*hello) continue;  // not the version answer
        // Whatever followed the answer in the same read belongs to the reader.
        while (true) {
            // Stops at a framing error or when no further whole frame is buffered.
            auto next = buffer.next_frame();
            if (!next || !*next) break;
            // Re-encoded so read_loop can feed it through a fresh FrameBuffer as raw bytes, ahead
            // of anything received later.
            leftover += encode_frame(**next);
        }
        return std::pair{(*hello)->server_version, std::move((*hello)->connection_time)};
    }
}

model::Result<std::shared_ptr<TwsClient>> TwsClient::connect(std::string_view address, int client_id,
                                                             std::chrono::milliseconds ready_timeout) {
    auto where = split_address(address);
    if (!where) return std::unexpected(where.error());
    auto socket = TcpSocket::connect(*where);
    if (!socket) return std::unexpected(socket.error());
    // A peer that accepts but never answers must not hang the caller.
    if (auto limited = socket->set_receive_timeout(ready_timeout); !limited) return std::unexpected(limited.error());
    std::string leftover;
    auto hello = handshake(*socket, leftover);
    if (!hello) {
        // The socket's timeout error is recognised by its text and given a message that names the
        // phase.
        if (hello.error().text() == "timed out") {
            return std::unexpected(model::Error::io("timed out waiting for the TWS/Gateway handshake answer"));
        }
        return std::unexpected(hello.error());
    }
    // Zero is passed once the version answer is in; the wait for nextValidId is bounded by
    // wait_ready instead of the socket.
    if (auto unlimited = socket->set_receive_timeout(std::chrono::milliseconds(0)); !unlimited) {
        return std::unexpected(unlimited.error());
    }
    // startApi goes out before the reader starts, so nothing else writes to the socket yet.
    if (auto sent = socket->send_all(encode_frame(encode_start_api(client_id))); !sent) {
        return std::unexpected(sent.error());
    }
    // PrivateTag lets make_shared call the public constructor while only connect() can name the
    // tag.
    auto client = std::make_shared<TwsClient>(PrivateTag{}, std::move(*socket));
    client->server_version_ = hello->first;
    client->connection_time_ = std::move(hello->second);
    try {
        // A raw pointer is captured so the thread does not keep the client alive; the destructor
        // joins reader_ before any other member is destroyed.
        client->reader_ = std::thread([raw = client.get(), bytes = std::move(leftover)]() mutable {
            raw->read_loop(std::move(bytes));
        });
    } catch (const std::system_error& error) {
        return std::unexpected(model::Error::io(fmt::format("cannot start the TWS reader thread: {}", error.what())));
    }
    if (!client->wait_ready(ready_timeout)) {
        // If the reader already lost the connection, its reason is more precise than the generic
        // one below. Returning drops the client, which closes and joins.
        if (auto status = client->status(); !status) return std::unexpected(status.error());
        return std::unexpected(model::Error::io("TWS/Gateway sent no next valid order id after the handshake"));
    }
    return client;
}

bool TwsClient::wait_ready(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate also wakes on lost_, so a failed connection does not wait out the whole
    // timeout.
    ready_changed_.wait_for(lock, timeout, [this] { return ready_ || lost_.has_value(); });
    // Ready but lost still counts as failure.
    return ready_ && !lost_;
}

TwsClient::~TwsClient() {
    // Shutdown unblocks the reader's receive, which lets join return.
    close();
    if (reader_.joinable()) reader_.join();
}

void TwsClient::close() {
    {
        const std::lock_guard lock(mutex_);
        // The first reason wins; end_everything sees lost_ already set and keeps it.
        if (!lost_) lost_ = model::Error::io("TWS connection closed");
    }
    socket_.shutdown();
}

// fetch_add returns the value before the increment; it starts at 0 until nextValidId raises it.
int TwsClient::next_order_id() { return next_order_id_.fetch_add(1); }

std::chrono::steady_clock::time_point TwsClient::last_receive() const {
    // last_receive_ holds a raw tick count so it fits an atomic.
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last_receive_.load()));
}

int TwsClient::next_request_id() { return next_request_id_.fetch_add(1); }

model::Result<void> TwsClient::status() const {
    const std::lock_guard lock(mutex_);
    if (lost_) return std::unexpected(*lost_);
    return {};
}

model::Result<void> TwsClient::send(std::string_view payload) {
    // The check is not held under send_mutex_, so a loss that happens right after it shows up as
    // the socket's own send error.
    if (auto ok = status(); !ok) return ok;
    // Serialises whole frames so concurrent senders never interleave their bytes.
    const std::lock_guard lock(send_mutex_);
    return socket_.send_all(encode_frame(payload));
}

model::Result<std::shared_ptr<Subscription>> TwsClient::request(RouteKey key, std::string_view payload) {
    auto subscription = std::make_shared<Subscription>();
    {
        const std::lock_guard lock(mutex_);
        if (lost_) return std::unexpected(*lost_);
        // A topic route whose requester is gone still marks an answer in
        // flight until that answer's end arrives.
        std::erase_if(routes_, [](const auto& entry) {
            const Route& route = entry.second;
            return route.subscription.expired() && (route.answered || std::holds_alternative<int>(entry.first));
        });
        Route route{.subscription = subscription};
        if (std::holds_alternative<Topic>(key)) {
            const auto [first, last] = routes_.equal_range(key);
            // Example: route A of a topic has had no end yet; B registered now gets skip_to_end,
            // ignores A's answer through its end, then receives its own.
            for (auto it = first; it != last; ++it) route.skip_to_end = route.skip_to_end || !it->second.answered;
        }
        // multimap keeps equal keys in insertion order, so a topic's routes stay in request order,
        // matching the order of TWS answers.
        routes_.emplace(key, std::move(route));
    }
    // On failure the subscription is dropped here, which retires its route.
    if (auto sent = send(payload); !sent) return std::unexpected(sent.error());
    return subscription;
}

model::Result<void> TwsClient::request_into(int id, const std::shared_ptr<Subscription>& into,
                                            std::string_view payload) {
    {
        const std::lock_guard lock(mutex_);
        if (lost_) return std::unexpected(*lost_);
        // Duplicate ids are allowed; each matching route gets every answer for that id.
        routes_.emplace(RouteKey{id}, Route{.subscription = into});
    }
    auto sent = send(payload);
    // forget removes every route under this id, including ones registered earlier.
    if (!sent) forget(id);
    return sent;
}

void TwsClient::forget(int id) {
    const std::lock_guard lock(mutex_);
    routes_.erase(RouteKey{id});
}

void TwsClient::read_loop(std::string leftover) {
    FrameBuffer buffer;
    // Frames that arrived with the version answer are handled before any new read.
    buffer.append(leftover);
    while (true) {
        auto frame = read_frame(socket_, buffer, "");
        if (!frame) {
            // A framing error leaves the stream out of step: nothing after it
            // can be read, so the connection is closed, not kept half alive.
            end_everything(frame.error());
            socket_.shutdown();
            return;
        }
        // Stamped before decoding, so a frame that fails to decode still counts as received.
        last_receive_.store(std::chrono::steady_clock::now().time_since_epoch().count());
        auto message = decode_message(*frame, server_version_);
        if (!message) {
            // One bad message never desynchronises the stream: drop it.
            config::log_always(fmt::format("[ibkr] dropped a malformed TWS message: {}", message.error().text()));
            continue;
        }
        deliver(std::move(*message));
    }
}

void TwsClient::deliver(IncomingMessage message) {
    // Route keys are computed from the message alone, outside the lock.
    const Routes routes = route_of(message);
    std::vector<std::shared_ptr<Subscription>> targets;
    {
        const std::lock_guard lock(mutex_);
        if (const auto* id = std::get_if<NextValidId>(&message)) {
            // Never go back: ids already handed out stay used.
            int current = next_order_id_.load();
            // Raises the counter only upward. Example: ids 5 and 6 handed out, so the counter is
            // 7; a nextValidId of 3 leaves 7, one of 10 sets 10.
            while (current < id->order_id && !next_order_id_.compare_exchange_weak(current, id->order_id)) {
            }
            // Every nextValidId sets ready, not only the first.
            ready_ = true;
            ready_changed_.notify_all();
        }
        if (const auto* notice = std::get_if<ErrorNotice>(&message); notice && notice->id < 0) {
            // Kept for end_everything, which may append it to the close reason.
            last_general_error_ = *notice;
        }
        if (routes.id) collect_targets(*routes.id, message, targets);
        if (routes.topic) collect_targets(*routes.topic, message, targets);
        if (routes.order_update) targets.push_back(order_updates_);
        const auto* notice = std::get_if<ErrorNotice>(&message);
        // Id-less notices and currentTime go to link_events_ in addition to any topic route.
        if ((notice != nullptr && notice->id < 0) || std::holds_alternative<CurrentTime>(message))
            targets.push_back(link_events_);
    }
    // Pushing after mutex_ is released keeps Subscription::push outside the lock that request and
    // forget take.
    for (const auto& target : targets) {
        // A route whose requester is gone yields null from lock() and is skipped here.
        if (target) target->push(message);
    }
}

void TwsClient::collect_targets(const RouteKey& key, const IncomingMessage& message,
                                std::vector<std::shared_ptr<Subscription>>& targets) {
    // Only topic routes track answer ends; id routes never skip.
    const bool topic_end = std::holds_alternative<Topic>(key) && ends_topic_answer(message);
    const auto [first, last] = routes_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        Route& route = it->second;
        if (route.skip_to_end) {
            // The end of the earlier answer is consumed by the skip; the next message of the topic
            // is this route's own.
            if (topic_end) route.skip_to_end = false;
            continue;
        }
        // Marks the route so pruning in request() may remove it once its requester is gone.
        if (topic_end) route.answered = true;
        targets.push_back(route.subscription.lock());
    }
}

void TwsClient::end_everything(const model::Error& reason) {
    // The two fixed subscriptions are ended as well, with the same reason.
    std::vector<std::shared_ptr<Subscription>> all{order_updates_, link_events_};
    model::Error final_reason = reason;
    {
        const std::lock_guard lock(mutex_);
        if (lost_) {
            final_reason = *lost_;  // closed on purpose: keep that reason
        } else {
            // A general error just before the close usually says why (e.g.
            // 326, client id in use).
            if (last_general_error_ && !(last_general_error_->code >= 2100 && last_general_error_->code < 2200)) {
                final_reason = model::Error::io(fmt::format("{} (last TWS error {}: {})", reason.text(),
                                                            last_general_error_->code, last_general_error_->message));
            }
            lost_ = final_reason;
        }
        // Subscriptions are collected under the lock and closed after it, the same split as
        // deliver.
        for (auto& [key, route] : routes_) all.push_back(route.subscription.lock());
        routes_.clear();
        // Wakes wait_ready so connect() fails at once instead of at its timeout.
        ready_changed_.notify_all();
    }
    for (const auto& subscription : all) {
        if (subscription) subscription->close(final_reason);
    }
}

}  // namespace kelvaro::tws
