#pragma once
// The channel from a broker's stream threads to the front end, bounded so
// that a flood of market data can never grow memory without limit.
//
// When it holds kEventChannelCapacity events and the front end has not
// caught up:
//   - a quote is folded into the newest queued quote of its symbol (the
//     result is what applying both would give), a depth book replaces the
//     newest queued book of its symbol;
//   - prints (time & sales) and heartbeats are left out and counted;
//   - every other event (orders, positions, accounts, metrics, link state,
//     notices, a quote or book with no queued one to fold into) waits for
//     room: the stream thread slows down, nothing that matters is lost.

#include <cstddef>
#include <utility>

#include "model/channel.hpp"
#include "model/events.hpp"

namespace kelvaro::model {

inline constexpr std::size_t kEventChannelCapacity = 10'000;

// The policy above, for make_bounded_channel.
OverflowPolicy<BrokerEvent> broker_event_overflow();

// A bounded broker-event channel with that policy.
inline std::pair<Sender<BrokerEvent>, Receiver<BrokerEvent>> make_event_channel(
    std::size_t capacity = kEventChannelCapacity) {
    return make_bounded_channel<BrokerEvent>(capacity, broker_event_overflow());
}

}  // namespace kelvaro::model
