#pragma once
// The IBKR market-data stream thread: reads the session's market-data feed
// (every ticker id routes there), lets MarketData turn the messages into
// events and sends them. Messages that arrive together are taken as one
// batch, so a burst of ticks becomes one quote per symbol, not one event per
// tick. Ends on shutdown, when the connection is gone or the receiver was
// dropped.

#include <atomic>
#include <chrono>

#include "ibkr/handle.hpp"
#include "model/channel.hpp"
#include "model/events.hpp"

namespace kelvaro::ibkr {

void stream_market_data(const IbkrHandle& handle, const model::Sender<model::BrokerEvent>& sender,
                        const std::atomic<bool>& shutdown, std::chrono::milliseconds idle_wait);

}  // namespace kelvaro::ibkr
