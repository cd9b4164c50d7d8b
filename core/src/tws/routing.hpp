#pragma once
// Where the client's reader thread delivers each decoded message: to the
// requester waiting under a request id (or order id), to the requester of
// one of the id-less requests (a topic), and to the order-update stream.

#include <optional>
#include <variant>

#include "tws/messages.hpp"

namespace kelvaro::tws {

// Request ids start here, so they never meet order ids (which count up from
// the server's nextValidId).
inline constexpr int kFirstRequestId = 1 << 30;

// The requests whose answers carry no request id.
enum class Topic { managed_accounts, positions, open_orders };

// A request id, an order id (for order replies) or a topic.
using RouteKey = std::variant<int, Topic>;

struct Routes {
    std::optional<int> id;  // request id or order id
    std::optional<Topic> topic;
    bool order_update = false;
};

Routes route_of(const IncomingMessage& message);

// The message that closes the answer to one request of a topic
// (positionEnd, openOrderEnd, managedAccounts).
bool ends_topic_answer(const IncomingMessage& message);

}  // namespace kelvaro::tws
