#pragma once
// The server's answer to the opening bytes: one frame with exactly two
// fields, the negotiated server version and the connection time.

#include <optional>
#include <string>
#include <string_view>

#include "model/error.hpp"

namespace kelvaro::tws {

struct ServerHello {
    int server_version = 0;
    std::string connection_time;  // opaque text such as "20250115 09:30:00 EST"
};

// nullopt for a frame that does not have exactly two fields (IB's clients
// skip those while waiting); an error for a version that is not a number or
// lies outside 176..193.
model::Result<std::optional<ServerHello>> parse_server_hello(std::string_view payload);

}  // namespace kelvaro::tws
