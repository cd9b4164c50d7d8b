#pragma once
// Connecting to TWS or IB Gateway: a fresh client id, the managed accounts,
// the live-account guard, the first snapshot, the order-update and P&L
// subscriptions, and the session handed to the front end.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "ibkr/known_orders.hpp"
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

// `known_orders` collects the session's orders (a fresh set when null);
// the working ones among them that TWS no longer lists as open at this
// connect are settled into the snapshot (order_settlement.hpp).
model::Result<model::BrokerSession> connect(const config::Config& config, const IbkrTimings& timings = {},
                                            const model::ConnectProgress& progress = {},
                                            std::shared_ptr<KnownOrders> known_orders = nullptr);

// `connect` with a memory of the last session's orders, for the connect
// table: each connect starts with the orders still working in the last
// successful session, so a reconnect after a lost link learns how the
// orders that finished meanwhile ended. A session ended on purpose
// (disconnect) passes nothing on. Copies share the memory.
class IbkrConnector {
public:
    explicit IbkrConnector(IbkrTimings timings = {});
    model::Result<model::BrokerSession> operator()(const config::Config& config,
                                                   const model::ConnectProgress& progress = {}) const;

private:
    struct Memory {
        std::mutex mutex;
        std::shared_ptr<KnownOrders> last_session;
    };
    IbkrTimings timings_;
    std::shared_ptr<Memory> memory_ = std::make_shared<Memory>();
};

}  // namespace kelvaro::ibkr
