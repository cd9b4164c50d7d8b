#pragma once
// The bundled DXtrade simulator on a free loopback port, with its control
// endpoint, quote ticks only on command, and one login.

#include <filesystem>
#include <string>

#include "model/error.hpp"
#include "piped_child.hpp"

namespace kelvaro::bench {

struct Simulator {
    PipedChild process;
    std::string base_url;  // "http://127.0.0.1:PORT"
};

// Starts `node script dxtrade --port 0 --control --tick-ms 0 --user USER
// --password-file FILE` and waits for its "listening 127.0.0.1:PORT" line.
model::Result<Simulator> start_simulator(const std::string& script, const std::string& user,
                                         const std::filesystem::path& password_file);

}  // namespace kelvaro::bench
