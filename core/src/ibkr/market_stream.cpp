/*
 * Drains the shared market-data feed on one thread: it waits up to idle_wait for a message, hands
 * it and up to 511 more already queued to MarketData, then sends the resulting events. The client
 * is looked up each round and dropped before sending. A missing client or a false status() flushes
 * the remaining events and ends the loop, as do an ended feed, a failed send or a dead receiver.
 */
#include "ibkr/market_stream.hpp"

namespace kelvaro::ibkr {
namespace {

// At most this many messages make one batch, so a flood still shows up on
// screen in steps.
constexpr int kMaxBatch = 512;

bool send_all(MarketData& market, const model::Sender<model::BrokerEvent>& sender) {
    for (model::BrokerEvent& event : market.take_events())
        if (!sender.send(std::move(event))) return false;
    return true;
}

}  // namespace

void stream_market_data(const IbkrHandle& handle, const model::Sender<model::BrokerEvent>& sender,
                        const std::atomic<bool>& shutdown, std::chrono::milliseconds idle_wait) {
    MarketData& market = handle.market_data();
    tws::Subscription& feed = *market.feed();
    while (!shutdown.load()) {
        // A timeout with no message still reaches the send step, which then has nothing new unless
        // state was cleared meanwhile.
        auto message = feed.next_for(idle_wait);
        auto client = handle.client();
        if (!client || !(*client)->status()) {
            (void)send_all(market, sender);
            return;
        }
        if (message) {
            market.take(*message, client->get());
            for (int taken = 1; taken < kMaxBatch; ++taken) {
                auto more = feed.try_next();
                if (!more) break;
                market.take(*more, client->get());
            }
        } else if (feed.ended()) {
            return;
        }
        client->reset();
        if (!send_all(market, sender) || !sender.receiver_alive()) return;
    }
}

}  // namespace kelvaro::ibkr
