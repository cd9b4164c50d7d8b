/*
 * Wraps TwsClient::request so that waits on the returned subscription end with an I/O error once
 * ANSWER_TIME_LIMIT has passed.
 */
#include "ibkr/answer_limit.hpp"

#include <fmt/format.h>

namespace kelvaro::ibkr {

model::Result<std::shared_ptr<tws::Subscription>> request_answer(tws::TwsClient& client, tws::RouteKey key,
                                                                 std::string_view payload) {
    auto answer = client.request(std::move(key), payload);
    // Only a request that was sent gets a deadline, counted from the send; the message gives the
    // limit in whole seconds.
    if (answer)
        (*answer)->end_waits_at(
            std::chrono::steady_clock::now() + ANSWER_TIME_LIMIT,
            model::Error::io(fmt::format("no answer from TWS/Gateway within {} s", ANSWER_TIME_LIMIT.count())));
    return answer;
}

}  // namespace kelvaro::ibkr
