#pragma once
// The simulator's test control endpoint (POST /__sim/control), as far as the
// harness needs it: the open push connections and the record of received
// requests with their receive times.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/error.hpp"
#include "net/http_client.hpp"

namespace kelvaro::bench {

// One HTTP request the simulator received.
struct ReceivedRequest {
    std::int64_t seq = 0;
    std::int64_t time_us = 0;  // receive time, epoch microseconds ("timeUs")
    std::string method;
    std::string path;  // the raw request target, query included
    std::string body;
};

// The HTTP part of a record: requests, push upgrades left out, in the order
// received, and the highest sequence number of the whole record.
struct ReceivedRequests {
    std::vector<ReceivedRequest> requests;
    std::int64_t last_seq = 0;
};

class SimControl {
public:
    explicit SimControl(const std::string& base_url);

    // The record's entries after sequence number `since`.
    model::Result<ReceivedRequests> requests_since(std::int64_t since) const;

    // The number of open push connections.
    model::Result<std::size_t> push_connections() const;

    // The signed quantity of the current account's position in `symbol`, 0
    // without one. A position that does not carry its symbol is found by its
    // instrument id, which the account's orders in that symbol tell; so it is
    // found only once the account has an order in the symbol.
    model::Result<double> position_quantity(const std::string& symbol) const;

private:
    // Sends one command object (JSON text); the answer's body.
    model::Result<std::string> command(const std::string& json_text) const;

    net::HttpClient client_;
    std::string url_;
};

}  // namespace kelvaro::bench
