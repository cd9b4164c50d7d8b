#pragma once
// The seam between the broker-neutral front end and the broker adapters.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "model/channel.hpp"
#include "model/error.hpp"
#include "model/events.hpp"
#include "model/records.hpp"
#include "model/state.hpp"

namespace kelvaro::model {

// What the trader saw when pressing the key that sends an order or a close:
// the account on screen, and the last moment the request may still leave.
// An adapter places the request on that account or refuses it, and sends
// nothing once `send_by` has passed.
struct KeyContext {
    std::string account_id;
    std::chrono::steady_clock::time_point send_by = std::chrono::steady_clock::time_point::max();
};

// The refusal of a request whose account is no longer the one the adapter trades.
inline constexpr std::string_view kAccountChanged = "Account changed since the key \u2014 nothing sent";
// The refusal of a request whose `send_by` has passed before it could leave.
Error too_late_error();
// Refuses a request whose account is not `trading_account` or whose time is up.
Result<void> check_key_context(const KeyContext& key, std::string_view trading_account);

// Request/response operations on a connected broker, in their fixed order.
// Every operation may be called from any thread while others run; an
// implementation locks whatever it changes. Operations an adapter does not
// provide answer with the defaults below.
class BrokerHandle {
public:
    virtual ~BrokerHandle() = default;

    virtual Result<std::string> place_order(const KeyContext& key, const std::string& symbol, const std::string& side, double quantity,
                                            const std::string& order_type, std::optional<double> limit_price,
                                            std::optional<double> stop_price, const std::string& time_in_force,
                                            std::optional<std::string> position_effect,
                                            std::optional<std::string> instrument_id) const = 0;
    virtual Result<std::string> cancel_order(const std::string& account_id,
                                             const std::string& order_chain_id) const = 0;
    virtual Result<std::string> close_position(const KeyContext& key, const std::string& position_code,
                                               const std::string& symbol) const = 0;
    virtual Result<std::vector<SymbolSuggest>> search_symbol(const std::string& query) const = 0;
    virtual Result<Instrument> get_instrument_info(const std::string& symbol) const = 0;
    virtual Result<void> switch_account(const std::string& account_id) const = 0;
    virtual Result<void> subscribe_quotes(const std::vector<std::string>& symbols) const;
    virtual Result<void> subscribe_depth(const std::vector<std::string>& add,
                                         const std::vector<std::string>& remove) const;
    virtual Result<void> subscribe_timeandsale(const std::vector<std::string>& add,
                                               const std::vector<std::string>& remove) const;
    virtual Result<std::vector<Position>> get_positions() const;
    virtual Result<std::vector<Order>> get_orders() const;
    virtual std::string broker_name() const = 0;
    virtual Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) const;
    virtual Result<void> request_short_locate(const std::string& symbol, std::int64_t quantity) const;
    virtual Result<void> accept_short_locate(const std::string& short_locate_order_id) const;
    virtual Result<void> decline_short_locate(const std::string& short_locate_order_id) const;
    virtual Result<void> disconnect() const;

    // True when `get_positions` and `get_orders` return the broker's real lists.
    // An adapter whose positions and orders arrive only as stream events answers
    // those two with empty lists, which must not replace what the screen shows.
    virtual bool provides_snapshots() const { return false; }
};

// What `BrokerStreamer::start` hands back: the receiving end of the event
// channel and the stream thread (which the front end detaches at once).
struct StreamStart {
    Receiver<BrokerEvent> events;
    std::thread thread;
};

// One-shot starter of the adapter's stream thread or threads.
class BrokerStreamer {
public:
    virtual ~BrokerStreamer() = default;
    // Consumes the streamer: call it at most once.
    virtual Result<StreamStart> start() && = 0;
};

// What an adapter's `connect` returns.
struct BrokerSession {
    AppState state;
    std::shared_ptr<const BrokerHandle> handle;
    std::unique_ptr<BrokerStreamer> streamer;
};

}  // namespace kelvaro::model
