#pragma once
// The IBKR implementation of the broker handle, shared by the front end and
// the adapter's stream threads. It holds the TWS client while connected and
// the current account; neither lock is held while talking to TWS.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ibkr/known_orders.hpp"
#include "ibkr/market_data.hpp"
#include "model/broker.hpp"
#include "tws/client.hpp"

namespace kelvaro::ibkr {

class IbkrHandle final : public model::BrokerHandle {
public:
    // A null client makes a handle that is already disconnected. `known`
    // collects the orders of this session (placed, reported, settled); it
    // is ended by disconnect().
    IbkrHandle(std::shared_ptr<tws::TwsClient> client, std::string current_account,
               std::shared_ptr<KnownOrders> known = std::make_shared<KnownOrders>());

    // The client while connected; "IBKR client disconnected" afterwards.
    model::Result<std::shared_ptr<tws::TwsClient>> client() const;
    std::string current_account() const;
    const std::shared_ptr<std::atomic<bool>>& shutdown() const { return shutdown_; }
    // Set when TWS lost data (1101): the stream threads request their
    // subscriptions again and clear it.
    const std::shared_ptr<std::atomic<bool>>& resubscribe() const { return resubscribe_; }
    void request_resubscribe() const;
    // Set when order updates may have been lost (the link came back after a
    // silence, or TWS restored its link to IB): the position polling thread
    // reads the orders again at once and clears it.
    const std::shared_ptr<std::atomic<bool>>& reread_orders() const { return reread_orders_; }
    // The session's market-data subscriptions (shared with the stream thread).
    MarketData& market_data() const { return *market_data_; }

    KnownOrders& known_orders() const { return *known_; }

    // The orders this handle placed, as sent: a refusal that comes before
    // TWS reports the order still names its symbol, side and quantity.
    void remember_placed(tws::OpenOrder placed) const;
    std::optional<tws::OpenOrder> placed_order(int order_id) const;

    model::Result<std::string> place_order(const model::KeyContext& key, const std::string& symbol, const std::string& side, double quantity,
                                           const std::string& order_type, std::optional<double> limit_price,
                                           std::optional<double> stop_price, const std::string& time_in_force,
                                           std::optional<std::string> position_effect,
                                           std::optional<std::string> instrument_id) const override;
    model::Result<std::string> cancel_order(const std::string& account_id,
                                            const std::string& order_chain_id) const override;
    model::Result<std::string> close_position(const model::KeyContext& key, const std::string& position_code,
                                              const std::string& symbol) const override;
    model::Result<std::vector<model::SymbolSuggest>> search_symbol(const std::string& query) const override;
    model::Result<model::Instrument> get_instrument_info(const std::string& symbol) const override;
    model::Result<void> switch_account(const std::string& account_id) const override;
    model::Result<void> subscribe_quotes(const std::vector<std::string>& symbols) const override;
    model::Result<void> subscribe_depth(const std::vector<std::string>& add,
                                        const std::vector<std::string>& remove) const override;
    model::Result<void> subscribe_timeandsale(const std::vector<std::string>& add,
                                              const std::vector<std::string>& remove) const override;
    model::Result<std::vector<model::Position>> get_positions() const override;
    model::Result<std::vector<model::Order>> get_orders() const override;
    std::string broker_name() const override { return "ibkr"; }
    model::Result<void> disconnect() const override;
    bool provides_snapshots() const override { return true; }

private:
    // The limit price on the contract's tick (buys down, sells up); the tick
    // is asked from TWS once when neither quotes nor a look-up brought it.
    double on_contract_tick(const std::string& symbol, double price, bool buy) const;

    std::shared_ptr<KnownOrders> known_;
    std::shared_ptr<MarketData> market_data_ = std::make_shared<MarketData>();
    std::shared_ptr<std::atomic<bool>> shutdown_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> resubscribe_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> reread_orders_ = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex placed_mutex_;
    mutable std::map<int, tws::OpenOrder> placed_;
    mutable std::mutex client_mutex_;
    mutable std::optional<std::shared_ptr<tws::TwsClient>> client_slot_;
    mutable std::shared_mutex account_mutex_;
    mutable std::string current_account_;
};

// A signed 32-bit decimal order id: an optional "+" or "-", then digits only.
std::optional<int> parse_order_id(std::string_view text);

}  // namespace kelvaro::ibkr
