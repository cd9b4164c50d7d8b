/*
 * Implements the IBKR broker handle. Each broker call first takes the client under its mutex, then
 * releases the lock before it talks to TWS through the loaders or the market-data subscriptions.
 * The client sits in an optional slot that disconnect empties, so any later call that needs the
 * client fails with the disconnected error. The current account is read under a shared lock and
 * replaced under an exclusive one. A placed order is recorded both in the session's KnownOrders
 * and in a local map keyed by order id.
 */
#include "ibkr/handle.hpp"

#include "ibkr/loaders.hpp"
#include "model/trace.hpp"

namespace kelvaro::ibkr {

// A null `known` is replaced by a fresh KnownOrders, so known_ is never null. A null client leaves
// the slot empty, so the handle starts out disconnected.
IbkrHandle::IbkrHandle(std::shared_ptr<tws::TwsClient> client, std::string current_account,
                       std::shared_ptr<KnownOrders> known)
    : known_(known ? std::move(known) : std::make_shared<KnownOrders>()), current_account_(std::move(current_account)) {
    if (client) client_slot_ = std::move(client);
}

model::Result<std::shared_ptr<tws::TwsClient>> IbkrHandle::client() const {
    const std::lock_guard lock(client_mutex_);
    if (!client_slot_) return std::unexpected(model::Error::config("IBKR client disconnected"));
    // Returns a copy of the shared pointer, so the caller keeps the client alive after the lock is
    // released, even if disconnect empties the slot meanwhile.
    return *client_slot_;
}

std::string IbkrHandle::current_account() const {
    const std::shared_lock lock(account_mutex_);
    return current_account_;
}

model::Result<void> IbkrHandle::switch_account(const std::string& account_id) const {
    const std::unique_lock lock(account_mutex_);
    // Only the stored id changes and nothing is sent to TWS. Later position reads and order
    // filtering use the new id.
    current_account_ = account_id;
    return {};
}

model::Result<void> IbkrHandle::subscribe_quotes(const std::vector<std::string>& symbols) const {
    auto connected = client();
    if (!connected) return std::unexpected(connected.error());
    // The client lock is no longer held here; the double dereference goes from the Result to the
    // shared pointer to the client.
    return market_data_->want_quotes(**connected, symbols);
}

model::Result<void> IbkrHandle::subscribe_depth(const std::vector<std::string>& add,
                                                const std::vector<std::string>& remove) const {
    auto connected = client();
    if (!connected) return std::unexpected(connected.error());
    // Depth and trades share one change call, told apart by the feed kind. Quotes instead go
    // through want_quotes with a single symbol list.
    return market_data_->change(MarketFeed::Depth, **connected, add, remove);
}

model::Result<void> IbkrHandle::subscribe_timeandsale(const std::vector<std::string>& add,
                                                      const std::vector<std::string>& remove) const {
    auto connected = client();
    if (!connected) return std::unexpected(connected.error());
    return market_data_->change(MarketFeed::Trades, **connected, add, remove);
}

model::Result<std::vector<model::Position>> IbkrHandle::get_positions() const {
    auto connected = client();
    if (!connected) return std::unexpected(connected.error());
    // fetch_positions turns a failure into an empty list, so once connected this returns success
    // with no positions rather than an error.
    return fetch_positions(**connected, current_account());
}

model::Result<std::vector<model::Order>> IbkrHandle::get_orders() const {
    auto connected = client();
    if (!connected) return std::unexpected(connected.error());
    // TWS lists the working orders of every account; only the current
    // account's belong on screen.
    std::vector<model::Order> orders = fetch_open_orders(**connected);
    const std::string account = current_account();
    // An order that carries no account is kept. For example, with current account U1, orders of U1
    // and orders without an account stay, and an order of U2 is dropped.
    std::erase_if(orders, [&](const model::Order& order) { return order.account && *order.account != account; });
    return orders;
}

void IbkrHandle::remember_placed(tws::OpenOrder placed) const {
    // note_placed records the order only if TWS has not reported it yet, while the local map below
    // always takes the latest placement for the id.
    known_->note_placed(placed);
    const std::lock_guard lock(placed_mutex_);
    const int id = placed.order_id;
    placed_.insert_or_assign(id, std::move(placed));
}

std::optional<tws::OpenOrder> IbkrHandle::placed_order(int order_id) const {
    const std::lock_guard lock(placed_mutex_);
    const auto found = placed_.find(order_id);
    if (found == placed_.end()) return std::nullopt;
    return found->second;
}

// Only sets the flag; the stream threads send the requests and clear it.
void IbkrHandle::request_resubscribe() const { resubscribe_->store(true); }

model::Result<void> IbkrHandle::disconnect() const {
    model::write_trace_line("[ibkr] disconnect: setting shutdown flag");
    // Set before the client is taken, so threads that poll shutdown stop on their next check.
    shutdown_->store(true);
    // Marks the session as ended on purpose, so the next connect starts afresh instead of carrying
    // these orders over.
    known_->end();
    std::shared_ptr<tws::TwsClient> taken;
    bool was_connected = false;
    {
        const std::lock_guard lock(client_mutex_);
        // Emptying the slot inside the lock means a second disconnect finds nothing and only
        // traces.
        if (client_slot_) {
            taken = std::move(*client_slot_);
            client_slot_.reset();
            was_connected = true;
        }
    }
    if (was_connected) {
        // Closed now, even while a call still holds the client: TWS frees the
        // client id at once (an immediate reconnect is not refused with 326),
        // and the call returns with the connection's end.
        taken->close();
        model::write_trace_line("[ibkr] disconnect: client dropped, subscriptions will unblock");
    } else {
        model::write_trace_line("[ibkr] disconnect: client already gone");
    }
    // Dropping the reference outside the lock: when it is the last one, the
    // reader thread is joined here.
    taken.reset();
    return {};
}

}  // namespace kelvaro::ibkr
