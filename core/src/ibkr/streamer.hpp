#pragma once
// The IBKR stream threads. `start` hands back the receiving end of the event
// channel and the position polling thread, which starts the other two:
//
//   - order stream: every order change from the order-update subscription;
//   - P&L: each P&L update, with a fresh account summary, as Metrics of the
//     current account (the subscription follows an account switch);
//   - market data: quotes, books and prints of the subscribed symbols (see
//     market_stream.hpp);
//   - link watch: the link's health (see link_watch.hpp);
//   - position polling (the returned thread): every ten seconds the current
//     account's positions, preceded by AccountSwitched when the current
//     account changed since the last poll.
//
// Before the threads, the channel receives the other accounts' orders that
// the connect read (`first_orders`), so the journal holds every order TWS
// listed or settled, not only the current account's.
//
// The threads end once the handle's shutdown flag is set (disconnect), the
// TWS connection is gone (the link watch reports it as Lost first), or the
// receiver was dropped.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ibkr/handle.hpp"
#include "ibkr/timings.hpp"
#include "model/broker.hpp"
#include "tws/subscription.hpp"

namespace kelvaro::ibkr {

class IbkrStreamer final : public model::BrokerStreamer {
public:
    IbkrStreamer(std::shared_ptr<tws::Subscription> order_updates, std::shared_ptr<tws::Subscription> pnl,
                 int pnl_request_id, std::shared_ptr<tws::Subscription> link_events,
                 std::shared_ptr<const IbkrHandle> handle, IbkrTimings timings = {},
                 std::vector<model::event::Orders> first_orders = {});

    model::Result<model::StreamStart> start() && override;

private:
    std::shared_ptr<tws::Subscription> order_updates_;
    std::shared_ptr<tws::Subscription> pnl_;
    int pnl_request_id_;
    std::shared_ptr<tws::Subscription> link_events_;
    std::shared_ptr<const IbkrHandle> handle_;
    std::shared_ptr<std::atomic<bool>> shutdown_;
    std::string start_account_;
    IbkrTimings timings_;
    // Sent before any thread starts: the orders of other accounts that the
    // connect learned (the state holds only the current account's).
    std::vector<model::event::Orders> first_orders_;
};

}  // namespace kelvaro::ibkr
