#pragma once
// Connecting to DXtrade: opens the session and hands it to the front end as
// a handle (REST requests) and a streamer (the push connection).

#include "config/config.hpp"
#include "dxtrade/session_open.hpp"
#include "model/broker.hpp"

namespace kelvaro::dxtrade {

// `progress` hears the steps of open_session (session_open.hpp).
model::Result<model::BrokerSession> connect(const config::Config& config, const SessionTimings& timings = {},
                                            const model::ConnectProgress& progress = {});

}  // namespace kelvaro::dxtrade
