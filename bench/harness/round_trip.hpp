#pragma once
// One HTTP round trip of our own client on a warm pooled connection: a GET
// of the simulator's login page, timed from the call to the whole answer.

#include <cstdint>
#include <string>

#include "model/error.hpp"
#include "net/http_client.hpp"

namespace kelvaro::bench {

struct RoundTrip {
    std::int64_t sent_us = 0;  // wall clock just before the call, epoch microseconds
    double elapsed_us = 0;     // call to answer, on the monotonic clock
};

class RoundTripProbe {
public:
    explicit RoundTripProbe(const std::string& base_url);

    // One GET of "/"; any answer but a 200 is a failure.
    model::Result<RoundTrip> once() const;

private:
    net::HttpClient client_;
    net::HttpRequest request_;
};

}  // namespace kelvaro::bench
