#pragma once
// The measured part of a run: the buy hotkey typed at a fixed pace, with
// round trips of our own HTTP client in the quiet half of every gap, and the
// pairing of both with the simulator's receive times afterwards. Nothing
// polls the simulator while keys are typed, so the harness takes no CPU
// from kelvaro-tui when it matters.

#include <chrono>
#include <cstdint>
#include <vector>

#include "model/error.hpp"
#include "pty_program.hpp"
#include "round_trip.hpp"
#include "sim_control.hpp"

namespace kelvaro::bench {

struct OrderRunPlan {
    int orders = 200;
    std::chrono::milliseconds gap{60};  // from one key to the next
    int round_trips_per_order = 6;
};

struct OrderRunSamples {
    std::vector<std::int64_t> key_us;  // wall clock just before each key was written, epoch microseconds
    std::vector<RoundTrip> round_trips;
};

// Types the buy hotkey plan.orders times, one every plan.gap; half a gap
// after each key, takes plan.round_trips_per_order round trips.
model::Result<OrderRunSamples> run_orders(const PtyProgram& tui, const RoundTripProbe& probe,
                                          const OrderRunPlan& plan);

struct Latencies {
    std::vector<double> hotkey_us;     // key written → order request received
    std::vector<double> precheck_us;   // key written → pre-check request received
    std::vector<double> round_trip_us;
    std::vector<double> one_way_us;    // round trip sent → its request received (a check of the two clocks)
    int late_orders = 0;               // order requests received after the next key was written
};

// Pairs the keys with the order and pre-check requests received after the
// run began, and the round trips with the GET "/" requests, both in order.
// Fails when the counts differ: then a key placed no order (or one too many).
model::Result<Latencies> match_requests(const OrderRunSamples& samples, const ReceivedRequests& received);

}  // namespace kelvaro::bench
