#pragma once
// The IBKR link watcher: one stream thread that tells the front end how the
// link to TWS / IB Gateway is doing.
//
//   - it asks TWS for its time every `time_request_every` (reqCurrentTime);
//     nothing received for `stale_after` → LinkState Stale, anything again →
//     Live;
//   - 1100 (TWS lost IB) → Stale; 1101 (restored, data lost) → Restored and
//     every subscription is requested again (market data under new ticker
//     ids); 1102 → Restored; quotes count as not live from 1100 until then;
//   - after a silence ends, and after 1101/1102, the orders are read again
//     (the handle's reread_orders flag): updates sent meanwhile may be lost;
//   - 2103/2105/2157 (a data farm is down) → QuoteFeed down; 2104/2106/2158
//     → QuoteFeed up (the "OK" notices at connect change nothing);
//   - other notices without an id → Notice;
//   - the connection ends → LinkState Lost with the reason, and the thread ends.

#include <atomic>

#include "ibkr/handle.hpp"
#include "ibkr/timings.hpp"
#include "model/channel.hpp"
#include "model/events.hpp"
#include "tws/messages.hpp"
#include "tws/subscription.hpp"

namespace kelvaro::ibkr {

// The events one link notice stands for (none for currentTime answers).
std::vector<model::BrokerEvent> events_of_link_notice(const tws::ErrorNotice& notice);

void watch_link(tws::Subscription& link_events, const IbkrHandle& handle,
                const model::Sender<model::BrokerEvent>& sender, const IbkrTimings& timings);

}  // namespace kelvaro::ibkr
