#pragma once
// Connecting to TWS or IB Gateway: a fresh client id, the managed accounts,
// the live-account guard, the first snapshot, the order-update and P&L
// subscriptions, and the session handed to the front end.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "ibkr/timings.hpp"
#include "model/broker.hpp"
#include "model/connect_progress.hpp"

namespace kelvaro::ibkr {

// Added to the configured client id. A reconnect in the same run keeps the
// id (TWS sends an order's updates only to the client id that placed it);
// only a connect that TWS refused with 326 (id in use) moves it on by one.
extern std::atomic<std::uint32_t> CLIENT_ID_OFFSET;

struct ConnectTarget {
    std::string address;
    std::int32_t client_id = 0;

    bool operator==(const ConnectTarget&) const = default;
};

// The gateway address ("127.0.0.1:4002" unless configured) and the client id
// (the configured one, 2001 by default, plus `offset`, wrapping at 32 bits).
ConnectTarget connect_target(const config::BrokerConfig& broker, std::uint32_t offset);

// The hint appended to a failed connection's text, chosen from the error.
std::string_view connect_failure_hint(std::string_view error_text);

// The steps reported to `progress`, in order: "handshake" (the connection
// and the API handshake), "accounts" (the managed accounts and the
// live-account guard) and "snapshot" (positions, orders, the account summary
// and the stream subscriptions).
inline constexpr int kIbkrConnectSteps = 3;

model::Result<model::BrokerSession> connect(const config::Config& config, const IbkrTimings& timings = {},
                                            const model::ConnectProgress& progress = {});

}  // namespace kelvaro::ibkr
