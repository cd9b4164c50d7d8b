/*
 * Times one GET of "/" with a client and request built once in the constructor, stamping the wall
 * clock for pairing with the simulator's record and measuring the elapsed time on the monotonic
 * clock.
 */
#include "round_trip.hpp"

#include <chrono>

#include "wall_clock.hpp"

namespace kelvaro::bench {

RoundTripProbe::RoundTripProbe(const std::string& base_url)
    : client_(net::HttpClientOptions{.timeout = std::chrono::seconds(10)}),
      request_{net::HttpMethod::Get, base_url + "/", {}, std::nullopt} {}

model::Result<RoundTrip> RoundTripProbe::once() const {
    const std::int64_t sent_us = realtime_us();
    const auto start = std::chrono::steady_clock::now();
    auto answer = client_.send(request_);
    const auto end = std::chrono::steady_clock::now();
    if (!answer) return std::unexpected(answer.error().to_error());
    // A non-200 answer is a failure even though the transfer worked, so an error page's time never
    // becomes a sample.
    if (answer->status != 200) {
        return std::unexpected(model::Error::http("the login page answered " + std::to_string(answer->status)));
    }
    return RoundTrip{sent_us, std::chrono::duration<double, std::micro>(end - start).count()};
}

}  // namespace kelvaro::bench
