#pragma once
// The TWS API client: one TCP connection to TWS or IB Gateway, its reader
// thread, and the subscriptions that requests return.
//
//     auto client = TwsClient::connect("127.0.0.1:4002", 2001);
//     if (!client) fail(client.error().text());      // e.g. "Connection refused"
//     const int req = (*client)->next_request_id();
//     auto pnl = (*client)->request(req, encode_req_pnl(req, "DU1", ""));
//     while (auto message = (*pnl)->next()) { ... }  // ends with an error when the connection is lost
//
// Answers with a request id go to the subscription registered under that
// id; placeOrder/cancelOrder replies (orderStatus, openOrder, errors for the
// order id) to one registered under the order id; answers without an id to
// the subscription of their Topic; order status, open orders, executions
// and commissions also to order_updates(). Dropping the last reference to
// the client closes the connection and ends every subscription.

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "model/error.hpp"
#include "tws/routing.hpp"
#include "tws/subscription.hpp"
#include "tws/tcp_socket.hpp"

namespace kelvaro::tws {

class TwsClient {
    struct PrivateTag {};

public:
    // Resolves and connects, exchanges versions, sends startApi and waits
    // for the first nextValidId; the version answer and nextValidId must
    // each come within `ready_timeout`.
    static model::Result<std::shared_ptr<TwsClient>> connect(
        std::string_view address, int client_id, std::chrono::milliseconds ready_timeout = std::chrono::seconds(10));

    // Only connect() builds clients.
    TwsClient(PrivateTag tag, TcpSocket socket);
    TwsClient(const TwsClient&) = delete;
    TwsClient& operator=(const TwsClient&) = delete;
    ~TwsClient();

    int server_version() const { return server_version_; }
    const std::string& connection_time() const { return connection_time_; }

    // Distinct ids for concurrent callers: order ids continue from the
    // server's nextValidId, request ids come from their own range.
    int next_order_id();
    int next_request_id();

    // Registers a subscription under `key`, then sends the payload; the
    // subscription stops receiving once its requester drops it. Answers of
    // a topic carry no id: TWS answers in request order, so a topic
    // subscription registered while an earlier request of the topic is
    // still unanswered skips that answer, through its end message, and
    // then sees its own.
    model::Result<std::shared_ptr<Subscription>> request(RouteKey key, std::string_view payload);
    // Registers `into` under request id `id` (several ids may share one
    // subscription, e.g. every ticker id of the market data), then sends.
    // On failure the route is removed again.
    model::Result<void> request_into(int id, const std::shared_ptr<Subscription>& into, std::string_view payload);
    // Stops routing answers of request id `id` (a cancelled subscription).
    void forget(int id);
    // Sends a request that needs no answer.
    model::Result<void> send(std::string_view payload);

    std::shared_ptr<Subscription> order_updates() const { return order_updates_; }
    // Messages about the link itself: notices without an id (1100, 1101,
    // 2103, ...) and currentTime answers. Ends when the connection is lost.
    std::shared_ptr<Subscription> link_events() const { return link_events_; }
    // When the reader last received a whole frame.
    std::chrono::steady_clock::time_point last_receive() const;
    // Ok while connected; the reason once the connection is gone.
    model::Result<void> status() const;
    // Closes the connection now, while callers may still hold the client:
    // TWS sees the close (and frees the client id), blocked calls return and
    // every subscription ends. The socket itself goes with the last holder.
    void close();

private:
    static model::Result<std::pair<int, std::string>> handshake(const TcpSocket& socket, std::string& leftover);
    bool wait_ready(std::chrono::milliseconds timeout);

    void read_loop(std::string leftover);
    void deliver(IncomingMessage message);
    void collect_targets(const RouteKey& key, const IncomingMessage& message,
                         std::vector<std::shared_ptr<Subscription>>& targets);
    void end_everything(const model::Error& reason);

    TcpSocket socket_;
    int server_version_ = 0;
    std::string connection_time_;
    std::atomic<int> next_order_id_{0};
    std::atomic<int> next_request_id_{kFirstRequestId};

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable ready_changed_;
    bool ready_ = false;
    std::optional<model::Error> lost_;
    std::optional<ErrorNotice> last_general_error_;
    struct Route {
        std::weak_ptr<Subscription> subscription;
        bool answered = false;     // topic routes: the end of an answer was delivered
        bool skip_to_end = false;  // topic routes: an earlier answer is still coming
    };
    std::multimap<RouteKey, Route> routes_;
    std::shared_ptr<Subscription> order_updates_ = std::make_shared<Subscription>();
    std::shared_ptr<Subscription> link_events_ = std::make_shared<Subscription>();
    std::atomic<std::chrono::steady_clock::rep> last_receive_{std::chrono::steady_clock::now().time_since_epoch().count()};

    std::mutex send_mutex_;
    std::thread reader_;  // last: joined before the members above go away
};

}  // namespace kelvaro::tws
