#pragma once
// Connecting the adapter to a TwsSim for one test, with short stream timers,
// and waiting for the events its threads send.

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "config/config.hpp"
#include "ibkr/timings.hpp"
#include "model/broker.hpp"
#include "tws_sim.hpp"

namespace kelvaro::ibkr_test {

// An IBKR configuration that points at the simulator.
config::Config config_for(const TwsSim& sim);

// Positions every 60 ms, the order stream idling 10 ms.
ibkr::IbkrTimings fast_timings();

// A port on 127.0.0.1 with nothing listening.
int closed_port();

// The events of one started stream, kept in arrival order.
class EventLog {
public:
    explicit EventLog(model::Receiver<model::BrokerEvent> receiver) : receiver_(std::move(receiver)) {}

    // Reads events until one satisfies `match` (returned) or `limit` passes.
    std::optional<model::BrokerEvent> wait_for(const std::function<bool(const model::BrokerEvent&)>& match,
                                               std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Reads until every sender is gone; false when that takes longer than `limit`.
    bool wait_until_disconnected(std::chrono::milliseconds limit);
    const std::vector<model::BrokerEvent>& seen() const { return seen_; }

private:
    model::Receiver<model::BrokerEvent> receiver_;
    std::vector<model::BrokerEvent> seen_;
};

template <class Event>
std::function<bool(const model::BrokerEvent&)> is(std::function<bool(const Event&)> match = {}) {
    return [match = std::move(match)](const model::BrokerEvent& event) {
        const auto* typed = std::get_if<Event>(&event);
        return typed != nullptr && (!match || match(*typed));
    };
}

}  // namespace kelvaro::ibkr_test
