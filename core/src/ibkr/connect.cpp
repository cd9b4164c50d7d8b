/*
 * Builds an IBKR broker session in order. open_client connects with the id from connect_target,
 * managed_accounts and choose_account pick the account, and the live-account guard runs.
 * load_snapshot then fills the AppState with positions, orders and metrics, and subscribe opens
 * the order-update, P&L and link-event streams. The client, account and known orders go into a
 * shared IbkrHandle, which the IbkrStreamer also holds along with the other accounts' order lists.
 * CLIENT_ID_OFFSET is process-wide state read by every connect; IbkrConnector adds a mutex-guarded
 * memory of the last successful session's KnownOrders, which carry_over passes to the next
 * connect.
 */
#include "ibkr/connect.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ibkr/account_conversion.hpp"
#include "ibkr/answer_limit.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/loaders.hpp"
#include "ibkr/order_snapshot.hpp"
#include "ibkr/streamer.hpp"
#include "model/trace.hpp"
#include "tws/client.hpp"
#include "tws/requests.hpp"

namespace kelvaro::ibkr {

// Starts at 0, so the first connect uses the configured client id unchanged.
std::atomic<std::uint32_t> CLIENT_ID_OFFSET{0};

namespace {

// Used when the broker config names no gateway address.
constexpr std::string_view DEFAULT_GATEWAY_ADDRESS = "127.0.0.1:4002";
constexpr std::int32_t DEFAULT_CLIENT_ID = 2001;

model::Result<std::shared_ptr<tws::TwsClient>> open_client(const ConnectTarget& target,
                                                           const IbkrTimings& timings) {
    model::write_trace_line(
        fmt::format("[ibkr] connecting to {} with client_id={}", target.address, target.client_id));
    auto client = tws::TwsClient::connect(target.address, target.client_id, timings.ready_timeout);
    if (!client) {
        // The reason stays inside the formatted error text, which is where connect looks for "last
        // TWS error 326:"; e.g. a "Connection refused" reason also gets the "is TWS/Gateway
        // running" hint.
        const std::string& reason = client.error().text();
        return std::unexpected(model::Error::config(
            fmt::format("Failed to connect to TWS/Gateway at {} (client_id={}): {}{}", target.address,
                        target.client_id, reason, connect_failure_hint(reason))));
    }
    model::write_trace_line(
        fmt::format("[ibkr] connected successfully (server_version={})", (*client)->server_version()));
    return client;
}

model::Result<std::vector<std::string>> managed_accounts(tws::TwsClient& client) {
    // Goes through request_answer, so a gateway that never answers fails the connect after
    // ANSWER_TIME_LIMIT instead of blocking it.
    auto answer = request_answer(client, tws::Topic::managed_accounts, tws::encode_req_managed_accts());
    if (!answer) {
        return std::unexpected(
            model::Error::config(fmt::format("Failed to get managed accounts: {}", answer.error().text())));
    }
    return read_managed_accounts(**answer);
}

// The configured account when TWS manages it, else the first one.
std::string choose_account(const std::vector<std::string>& codes, const std::optional<std::string>& configured) {
    // A configured id that TWS does not manage silently falls back to the first code.
    if (configured && std::ranges::find(codes, *configured) != codes.end()) return *configured;
    return codes.front();
}

model::AppState initial_state(const std::vector<std::string>& codes, const std::string& current) {
    std::vector<model::Account> accounts;
    accounts.reserve(codes.size());
    for (const std::string& code : codes) accounts.push_back(account_from_ibkr(code));
    model::AppState state;
    // The account list and the current account go in as a single Accounts event.
    state.apply(model::event::Accounts{std::move(accounts), account_from_ibkr(current)});
    return state;
}

// The current account's orders go into the state; the other accounts' lists
// are returned, for the stream to send first as events: the journal takes
// them like any order update, while the screen shows only the current
// account's.
std::vector<model::event::Orders> apply_orders_by_account(model::AppState& state, std::vector<model::Order> orders,
                                                          const std::string& current) {
    std::vector<model::event::Orders> others;
    for (model::event::Orders& list : orders_by_account(std::move(orders), current)) {
        // A list for the current account is applied now; every other list is kept, in order, for
        // the streamer.
        if (list.account_id == current) state.apply(std::move(list));
        else others.push_back(std::move(list));
    }
    return others;
}

// Fills `state` with the current account's picture; returns the orders of
// the other accounts (apply_orders_by_account).
std::vector<model::event::Orders> load_snapshot(model::AppState& state, tws::TwsClient& client,
                                                const std::string& account_id, KnownOrders& known) {
    // An empty position list applies no event at all.
    if (auto positions = fetch_positions(client, account_id); !positions.empty())
        state.apply(model::event::Positions{account_id, std::move(positions)});
    std::vector<model::event::Orders> other_accounts;
    // With no orders, no orders event is applied and no other-account lists are returned.
    if (auto orders = read_orders_settling_missing(client, known); !orders.empty())
        other_accounts = apply_orders_by_account(state, std::move(orders), account_id);
    // A missing summary skips the metrics event; it does not fail the connect.
    if (auto metrics = fetch_account_summary(client, account_id))
        state.apply(model::event::Metrics{*metrics, account_id});
    return other_accounts;
}

// The orders a new session starts with: those still working in the last
// session of `carried`, unless that session was ended on purpose.
std::shared_ptr<KnownOrders> carry_over(const std::shared_ptr<KnownOrders>& carried) {
    // Always a fresh set: the carried set itself is never reused; only its working orders' reports
    // and statuses are copied in.
    auto known = std::make_shared<KnownOrders>();
    // A null set (no earlier successful session) or one ended on purpose passes nothing on.
    if (!carried || carried->ended()) return known;
    for (const KnownOrder& order : carried->working()) {
        known->note(order.report);
        if (order.status) known->note(*order.status);
    }
    return known;
}

// The streams that subscribe opens, handed on to IbkrStreamer; pnl_request_id is the id the P&L
// request was sent with.
struct Subscriptions {
    std::shared_ptr<tws::Subscription> order_updates;
    std::shared_ptr<tws::Subscription> pnl;
    int pnl_request_id = 0;
    std::shared_ptr<tws::Subscription> link_events;
};

model::Result<Subscriptions> subscribe(tws::TwsClient& client, const std::string& account_id) {
    // The link is checked first, so a connection lost after the snapshot fails here with its own
    // message.
    if (auto alive = client.status(); !alive) {
        return std::unexpected(
            model::Error::config(fmt::format("Failed to start order update stream: {}", alive.error().text())));
    }
    auto order_updates = client.order_updates();
    // The same id is the P&L subscription's route key and part of the encoded request, and it is
    // kept for the streamer.
    const int request_id = client.next_request_id();
    auto pnl = client.request(request_id, tws::encode_req_pnl(request_id, account_id, ""));
    if (!pnl) {
        return std::unexpected(
            model::Error::config(fmt::format("Failed to start P&L stream: {}", pnl.error().text())));
    }
    return Subscriptions{std::move(order_updates), std::move(*pnl), request_id, client.link_events()};
}

}  // namespace

ConnectTarget connect_target(const config::BrokerConfig& broker, std::uint32_t offset) {
    // Example: no configured id and offset 1 give 2001 + 1 = 2002; the sum is done in uint32, so
    // it wraps at 32 bits before the cast back to int32.
    const auto base = static_cast<std::uint32_t>(broker.client_id.value_or(DEFAULT_CLIENT_ID));
    return ConnectTarget{.address = broker.gateway_address.value_or(std::string(DEFAULT_GATEWAY_ADDRESS)),
                         .client_id = static_cast<std::int32_t>(base + offset)};
}

// Case-sensitive substring checks, in order: rejected-connection texts are tried before refused
// ones, and any other text gets an empty hint.
std::string_view connect_failure_hint(std::string_view error_text) {
    if (error_text.find("fill whole buffer") != std::string_view::npos ||
        error_text.find("connection reset") != std::string_view::npos) {
        return " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). "
               "Check that TWS is running and API connections are enabled.";
    }
    if (error_text.find("Connection refused") != std::string_view::npos ||
        error_text.find("No connection") != std::string_view::npos) {
        return " \u2014 is TWS/Gateway running and accepting API connections?";
    }
    return "";
}

model::Result<model::BrokerSession> connect(const config::Config& config, const IbkrTimings& timings,
                                            const model::ConnectProgress& progress,
                                            std::shared_ptr<KnownOrders> known_orders) {
    // A null set becomes a fresh one, so the handle always holds a set.
    if (!known_orders) known_orders = std::make_shared<KnownOrders>();
    // TWS streams an order's updates only to the client id that placed it,
    // so a reconnect keeps the id; only a refused id (326) moves to the next.
    const std::uint32_t offset = CLIENT_ID_OFFSET.load();
    // The offset is read once; both the target and the 326 step below use that same value.
    const ConnectTarget target = connect_target(config.broker, offset);
    model::report_step(progress, "handshake", 1, kIbkrConnectSteps);
    auto client = open_client(target, timings);
    if (!client) {
        // Only a 326 refusal moves the offset on. The compare-exchange succeeds only if no other
        // connect has moved it meanwhile, so two concurrent 326 refusals from offset 0 give 1, not
        // 2.
        if (client.error().text().find("last TWS error 326:") != std::string::npos) {
            std::uint32_t expected = offset;
            (void)CLIENT_ID_OFFSET.compare_exchange_strong(expected, offset + 1);
        }
        return std::unexpected(client.error());
    }
    // Delayed data where the account has no live subscription (live data
    // still comes live); it applies to the market-data requests after it.
    (void)(*client)->send(tws::encode_req_market_data_type(3));
    model::report_step(progress, "accounts", 2, kIbkrConnectSteps);
    auto codes = managed_accounts(**client);
    if (!codes) return std::unexpected(codes.error());
    const std::string account_id = choose_account(*codes, config.account.id);
    model::AppState state = initial_state(*codes, account_id);

    const model::Account current = account_from_ibkr(account_id);
    // The guard runs before the snapshot and the subscriptions, so a refused live account has no
    // positions or orders read and no streams opened.
    if (!config.account.allow_live && current.paper_money != true)
        return std::unexpected(model::Error::live_account_guard(account_id, current.paper_money));

    model::report_step(progress, "snapshot", 3, kIbkrConnectSteps);
    // The snapshot is taken before the subscriptions are opened.
    std::vector<model::event::Orders> other_accounts = load_snapshot(state, **client, account_id, *known_orders);
    auto subscriptions = subscribe(**client, account_id);
    if (!subscriptions) return std::unexpected(subscriptions.error());

    // The client moves into the const handle, which is shared by the returned session and the
    // streamer.
    auto handle = std::make_shared<const IbkrHandle>(std::move(*client), account_id, std::move(known_orders));
    auto streamer = std::make_unique<IbkrStreamer>(
        std::move(subscriptions->order_updates), std::move(subscriptions->pnl), subscriptions->pnl_request_id,
        std::move(subscriptions->link_events), handle, timings, std::move(other_accounts));
    return model::BrokerSession{std::move(state), std::move(handle), std::move(streamer)};
}

IbkrConnector::IbkrConnector(IbkrTimings timings) : timings_(timings) {}

model::Result<model::BrokerSession> IbkrConnector::operator()(const config::Config& config,
                                                              const model::ConnectProgress& progress) const {
    std::shared_ptr<KnownOrders> last;
    {
        // Only the pointer is copied under the lock; the connect itself runs unlocked, so a slow
        // connect does not hold other calls on this memory.
        const std::lock_guard lock(memory_->mutex);
        last = memory_->last_session;
    }
    auto known = carry_over(last);
    auto session = connect(config, timings_, progress, known);
    // Only a successful connect replaces the memory, so after a failed one the next try still
    // starts from the last good session's orders. `known` is the set handed to connect, so the
    // next carry_over sees its later state.
    if (session) {
        const std::lock_guard lock(memory_->mutex);
        memory_->last_session = std::move(known);
    }
    return session;
}

}  // namespace kelvaro::ibkr
