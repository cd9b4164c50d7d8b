#pragma once
// Requests whose answer the adapter waits for. TWS answers within moments;
// a gateway that stops answering (a modal dialog in TWS, a stalled
// connection) must not block the screen or a stream thread for ever, so
// these reads give up after a time limit with a clear error.

#include <chrono>
#include <memory>
#include <string_view>

#include "model/error.hpp"
#include "tws/client.hpp"
#include "tws/routing.hpp"
#include "tws/subscription.hpp"

namespace kelvaro::ibkr {

inline constexpr std::chrono::seconds ANSWER_TIME_LIMIT{10};

// Sends the request; reading its answer fails with "no answer from
// TWS/Gateway within 10 s" once ANSWER_TIME_LIMIT has passed.
model::Result<std::shared_ptr<tws::Subscription>> request_answer(tws::TwsClient& client, tws::RouteKey key,
                                                                 std::string_view payload);

}  // namespace kelvaro::ibkr
