#include "ibkr/streamer.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ibkr/link_watch.hpp"
#include "ibkr/loaders.hpp"
#include "ibkr/market_stream.hpp"
#include "ibkr/order_snapshot.hpp"
#include "ibkr/order_stream.hpp"
#include "model/event_channel.hpp"
#include "model/trace.hpp"
#include "tws/requests.hpp"

namespace kelvaro::ibkr {
namespace {

using EventSender = model::Sender<model::BrokerEvent>;

// Metrics of one P&L update: the summary's balances with the update's P&L.
model::AccountMetrics metrics_of_update(std::optional<model::AccountMetrics> summary, const tws::Pnl& update) {
    model::AccountMetrics metrics = summary.value_or(model::AccountMetrics{});
    metrics.openPl = update.unrealized_pnl;
    metrics.dayClosedPl = update.realized_pnl.value_or(0.0);
    metrics.dayNetPl = update.daily_pnl;
    metrics.settledFunds.reset();
    metrics.dayOpenPl.reset();
    return metrics;
}

// The P&L subscription of the account on screen. After an account switch,
// or after TWS lost data (1101), it is cancelled and opened again, so the
// metrics always belong to the current account.
class PnlStream {
public:
    PnlStream(std::shared_ptr<tws::Subscription> pnl, int request_id, std::string account_id)
        : pnl_(std::move(pnl)), request_id_(request_id), account_id_(std::move(account_id)) {}

    void run(const IbkrHandle& handle, const EventSender& sender, const IbkrTimings& timings) {
        while (!handle.shutdown()->load()) {
            // Waiting on the subscription (not polling) keeps an idle
            // session's wake-ups few; the account is checked between waits.
            auto message = pnl_->next_for(timings.order_idle_sleep * 2);
            if (!message) {
                if (pnl_->ended() || !sender.receiver_alive()) return;
                if (!follow_account(handle)) return;
                continue;
            }
            const auto* update = std::get_if<tws::Pnl>(&*message);
            if (update == nullptr) continue;
            auto client = handle.client();
            if (!client) return;
            auto summary = fetch_account_summary(**client, account_id_);
            client->reset();
            if (!sender.send(model::event::Metrics{metrics_of_update(std::move(summary), *update), account_id_}))
                return;
        }
    }

private:
    // False when the subscription cannot be opened again (connection gone).
    bool follow_account(const IbkrHandle& handle) {
        const std::string current = handle.current_account();
        const bool lost_data = handle.resubscribe()->exchange(false);
        if (current == account_id_ && !lost_data) return true;
        auto client = handle.client();
        if (!client) return false;
        (void)(*client)->send(tws::encode_cancel_pnl(request_id_));
        const int request_id = (*client)->next_request_id();
        auto reopened = (*client)->request(request_id, tws::encode_req_pnl(request_id, current, ""));
        if (!reopened) {
            model::write_trace_line(fmt::format("[ibkr] cannot subscribe P&L of {}: {}", current, reopened.error().text()));
            return false;
        }
        pnl_ = std::move(*reopened);
        request_id_ = request_id;
        account_id_ = current;
        return true;
    }

    std::shared_ptr<tws::Subscription> pnl_;
    int request_id_;
    std::string account_id_;
};

// Sleeps through one poll interval in steps; false once shutdown is set.
bool wait_for_next_poll(const std::atomic<bool>& shutdown, const IbkrTimings& timings) {
    for (int check = 0; check < timings.checks_per_poll; ++check) {
        if (shutdown.load()) return false;
        std::this_thread::sleep_for(timings.shutdown_check_every);
    }
    return true;
}

// The orders as TWS lists them now, with those that ended unseen settled,
// one Orders event per account (the current account's too). False once the
// receiver is gone.
bool send_orders_again(tws::TwsClient& client, const IbkrHandle& handle, const EventSender& sender) {
    std::vector<model::Order> orders = read_orders_settling_missing(client, handle.known_orders());
    if (orders.empty()) return true;
    for (model::event::Orders& list : orders_by_account(std::move(orders), handle.current_account())) {
        if (list.orders.empty()) continue;
        if (!sender.send(std::move(list))) return false;
    }
    return true;
}

// Reads the orders again each time the link watch asks for it (the handle's
// reread_orders flag), on a thread of its own: the position poll may sit in
// a request that a silent gateway never answers, and the link watch must not
// wait on one. It ends with the connection, like the other streams, so the
// event channel closes once they are all gone.
void reread_orders_when_asked(const IbkrHandle& handle, const EventSender& sender, const IbkrTimings& timings) {
    while (!handle.shutdown()->load() && sender.receiver_alive()) {
        std::this_thread::sleep_for(timings.shutdown_check_every);
        auto client = handle.client();
        if (!client || !(*client)->status()) return;
        if (handle.reread_orders()->exchange(false) && !send_orders_again(**client, handle, sender)) return;
    }
}

void run_position_polling(const IbkrHandle& handle, const EventSender& sender, std::string last_account,
                          const IbkrTimings& timings) {
    while (wait_for_next_poll(*handle.shutdown(), timings)) {
        auto client = handle.client();
        if (!client) return;
        const std::string account_id = handle.current_account();
        // The state keeps its current account until told otherwise, and drops
        // the lists of any other account; so a switch is announced first.
        if (account_id != last_account) {
            if (!sender.send(model::event::AccountSwitched{account_id})) return;
            last_account = account_id;
        }
        auto positions = try_fetch_positions(**client, account_id);
        const bool connection_lost = !positions && !(*client)->status();
        client->reset();
        if (!positions) {
            // A failed poll says nothing about the positions: the screen keeps
            // the last list rather than showing the account as flat. Once the
            // connection is gone no later poll can succeed.
            model::write_trace_line(fmt::format("[ibkr] failed to fetch positions: {}", positions.error().text()));
            if (connection_lost) return;
            continue;
        }
        if (!sender.send(model::event::Positions{account_id, std::move(*positions)})) return;
    }
}

// Starts a detached helper thread; a failure to start is reported and the
// other threads go on.
template <class Body>
void spawn_detached(std::string_view name, Body body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& failure) {
        model::write_trace_line(fmt::format("[ibkr] cannot start the {} thread: {}", name, failure.what()));
    }
}

struct StreamThreads {
    std::shared_ptr<tws::Subscription> order_updates;
    std::shared_ptr<tws::Subscription> pnl;
    int pnl_request_id = 0;
    std::shared_ptr<tws::Subscription> link_events;
    std::shared_ptr<const IbkrHandle> handle;
    std::shared_ptr<std::atomic<bool>> shutdown;
    IbkrTimings timings;
    EventSender sender;
    // The account of the connect: the one the P&L subscription is for and
    // whose lists the state holds when the streams start.
    std::string start_account;

    void run() {
        spawn_detached("order stream", [updates = std::move(order_updates), handle = handle, sender = sender,
                                        shutdown = shutdown, idle = timings.order_idle_sleep] {
            stream_order_updates(*updates, *handle, sender, *shutdown, idle);
            model::write_trace_line("[ibkr] order stream thread exited");
        });
        spawn_detached("P&L", [stream = PnlStream(std::move(pnl), pnl_request_id, start_account), handle = handle,
                                sender = sender, timings = timings]() mutable {
            stream.run(*handle, sender, timings);
            model::write_trace_line("[ibkr] P&L stream thread exited");
        });
        spawn_detached("market data", [handle = handle, sender = sender, shutdown = shutdown,
                                       idle = timings.order_idle_sleep] {
            stream_market_data(*handle, sender, *shutdown, idle);
            model::write_trace_line("[ibkr] market data thread exited");
        });
        spawn_detached("order reread", [handle = handle, sender = sender, timings = timings] {
            reread_orders_when_asked(*handle, sender, timings);
            model::write_trace_line("[ibkr] order reread thread exited");
        });
        spawn_detached("link watch", [events = std::move(link_events), handle = handle, sender = sender,
                                      timings = timings] {
            watch_link(*events, *handle, sender, timings);
            model::write_trace_line("[ibkr] link watch thread exited");
        });
        run_position_polling(*handle, sender, std::move(start_account), timings);
        model::write_trace_line("[ibkr] position polling thread exited");
    }
};

}  // namespace

IbkrStreamer::IbkrStreamer(std::shared_ptr<tws::Subscription> order_updates, std::shared_ptr<tws::Subscription> pnl,
                           int pnl_request_id, std::shared_ptr<tws::Subscription> link_events,
                           std::shared_ptr<const IbkrHandle> handle, IbkrTimings timings,
                           std::vector<model::event::Orders> first_orders)
    : order_updates_(std::move(order_updates)),
      pnl_(std::move(pnl)),
      pnl_request_id_(pnl_request_id),
      link_events_(std::move(link_events)),
      handle_(std::move(handle)),
      shutdown_(handle_->shutdown()),
      start_account_(handle_->current_account()),
      timings_(timings),
      first_orders_(std::move(first_orders)) {}

model::Result<model::StreamStart> IbkrStreamer::start() && {
    auto [sender, receiver] = model::make_event_channel();
    for (model::event::Orders& orders : first_orders_) (void)sender.send(std::move(orders));
    first_orders_.clear();
    StreamThreads threads{.order_updates = std::move(order_updates_),
                          .pnl = std::move(pnl_),
                          .pnl_request_id = pnl_request_id_,
                          .link_events = std::move(link_events_),
                          .handle = handle_,
                          .shutdown = shutdown_,
                          .timings = timings_,
                          .sender = std::move(sender),
                          .start_account = start_account_};
    try {
        std::thread polling([threads = std::move(threads)]() mutable { threads.run(); });
        return model::StreamStart{std::move(receiver), std::move(polling)};
    } catch (const std::system_error& failure) {
        return std::unexpected(
            model::Error::config(fmt::format("Failed to start the IBKR stream threads: {}", failure.what())));
    }
}

}  // namespace kelvaro::ibkr
