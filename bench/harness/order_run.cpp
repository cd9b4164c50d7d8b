/*
 * Drives the timed part of a benchmark and afterwards pairs its samples with the simulator's
 * request record. run_orders types the hotkey on a fixed schedule, stamping the wall clock before
 * each key, and fills the later half of each gap with probe round trips. match_requests filters
 * the record by method and path and pairs the i-th key or round trip with the i-th matching
 * request. That pairing holds only if the simulator records requests in the order they were sent.
 */
#include "order_run.hpp"

#include <string>
#include <string_view>
#include <thread>

#include "tui_steps.hpp"
#include "wall_clock.hpp"

namespace kelvaro::bench {
namespace {

std::vector<const ReceivedRequest*> requests_to(const ReceivedRequests& received, std::string_view method,
                                                std::string_view path) {
    std::vector<const ReceivedRequest*> found;
    for (const ReceivedRequest& request : received.requests)
        if (request.method == method && request.path == path) found.push_back(&request);
    return found;
}

model::Error count_mismatch(std::string_view what, std::size_t expected, std::size_t recorded) {
    return model::Error::io(std::string(what) + ": expected " + std::to_string(expected) + ", the simulator recorded " +
                            std::to_string(recorded));
}

}  // namespace

model::Result<OrderRunSamples> run_orders(const PtyProgram& tui, const RoundTripProbe& probe,
                                          const OrderRunPlan& plan) {
    OrderRunSamples samples;
    samples.key_us.reserve(static_cast<std::size_t>(plan.orders));
    samples.round_trips.reserve(static_cast<std::size_t>(plan.orders * plan.round_trips_per_order));
    // Keys are scheduled from a fixed start plus whole gaps, not from when the previous iteration
    // ended, so slow round trips do not shift later keys; sleep_until returns at once for a
    // deadline already past.
    auto next_key = std::chrono::steady_clock::now();
    for (int order = 0; order < plan.orders; ++order) {
        std::this_thread::sleep_until(next_key);
        // The stamp is epoch wall-clock time so it can be subtracted from the simulator's epoch
        // receive times.
        samples.key_us.push_back(realtime_us());
        if (auto typed = tui.type(BUY_HOTKEY); !typed) return std::unexpected(typed.error());
        // Round trips begin half a gap after the key, 30 ms with the default 60 ms gap, and may
        // run past the next key's deadline if they are slow.
        std::this_thread::sleep_until(next_key + plan.gap / 2);
        for (int trip = 0; trip < plan.round_trips_per_order; ++trip) {
            auto measured = probe.once();
            if (!measured) return std::unexpected(measured.error());
            samples.round_trips.push_back(*measured);
        }
        next_key += plan.gap;
    }
    return samples;
}

model::Result<Latencies> match_requests(const OrderRunSamples& samples, const ReceivedRequests& received) {
    const auto orders = requests_to(received, "POST", ORDER_PATH);
    const auto prechecks = requests_to(received, "POST", PRECHECK_PATH);
    const auto pages = requests_to(received, "GET", "/");
    const std::size_t keys = samples.key_us.size();
    if (orders.size() != keys) return std::unexpected(count_mismatch("order requests", keys, orders.size()));
    if (prechecks.size() != keys) return std::unexpected(count_mismatch("pre-check requests", keys, prechecks.size()));
    if (pages.size() != samples.round_trips.size()) {
        return std::unexpected(count_mismatch("round-trip requests", samples.round_trips.size(), pages.size()));
    }

    Latencies latencies;
    for (std::size_t i = 0; i < orders.size(); ++i) {
        // A difference of two wall clocks in different processes; a negative value means the
        // simulator stamped the request before the harness stamped the key.
        latencies.hotkey_us.push_back(static_cast<double>(orders[i]->time_us - samples.key_us[i]));
        latencies.precheck_us.push_back(static_cast<double>(prechecks[i]->time_us - samples.key_us[i]));
        // An order is late when it arrived after the following key was written; the last order has
        // no following key and is never counted.
        if (i + 1 < orders.size() && orders[i]->time_us > samples.key_us[i + 1]) ++latencies.late_orders;
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        latencies.round_trip_us.push_back(samples.round_trips[i].elapsed_us);
        // The i-th GET is paired with the i-th probe, which the count check above makes possible.
        latencies.one_way_us.push_back(static_cast<double>(pages[i]->time_us - samples.round_trips[i].sent_us));
    }
    return latencies;
}

}  // namespace kelvaro::bench
