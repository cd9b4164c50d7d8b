#include "app/session/connection.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "app/session/account_switch_wait.hpp"
#include "app/session/connect_progress_line.hpp"
#include "app/session/position_quotes.hpp"
#include "config/debug_log.hpp"
#include "model/trace.hpp"

namespace kelvaro::app {
namespace {

using config::write_debug_log;

// The body of the connect thread. When the front end has dropped the receiver
// meanwhile, the send fails and the result is discarded. Should `connect`
// throw, the sender goes away without a result, which the main loop reports
// as a died connection thread.
void run_connect(const ConnectFunction& connect, const config::Config& config, const model::ConnectProgress& progress,
                 const model::Sender<ConnectResult>& result) noexcept {
    try {
        (void)result.send(connect(config, progress));
    } catch (...) {
    }
}

void connect_failed(App& app, std::string status, std::string_view reason) {
    app.connecting = false;
    app.connect_rx.reset();
    if (app.reconnect.active) {
        reconnect_failed(app, reason);
        return;
    }
    app.set_status(std::move(status));
}

// Starts the connect thread; false (with the status set) when it cannot start.
bool spawn_connect_thread(App& app) {
    const config::BrokerType type = app.config.broker.broker_type;
    auto [sender, receiver] = model::make_channel<ConnectResult>();
    try {
        std::thread(run_connect, connector_for(app.connectors, type), app.config,
                    begin_connect_progress(app.connect_progress), std::move(sender))
            .detach();
    } catch (const std::exception& error) {
        app.set_status(fmt::format("Connection failed: cannot start the connect thread: {}", error.what()));
        return false;
    }
    app.connecting = true;
    app.connect_rx = std::move(receiver);
    return true;
}

// Hands the new session's orders to the journal, so the orders the connect
// found are on record too, not only the later changes.
void journal_snapshot(App& app) {
    if (!app.order_logger || app.state.orders.empty()) return;
    const std::string current = app.state.current_account_id().value_or("");
    const auto account_of = [&current](const model::Order& order) { return order.account.value_or(current); };
    // The usual case, every order of one account: the journal shares the state's list.
    const std::string first = account_of(app.state.orders.front());
    if (std::ranges::all_of(app.state.orders, [&](const model::Order& order) { return account_of(order) == first; })) {
        app.order_logger->log_orders(first, app.state.orders);
        return;
    }
    std::map<std::string, std::vector<model::Order>> by_account;
    for (const model::Order& order : app.state.orders) by_account[account_of(order)].push_back(order);
    for (auto& [account, orders] : by_account) app.order_logger->log_orders(account, model::OrderList(std::move(orders)));
}

// Starts the stream of a new session; on failure the program stays disconnected
// but keeps the session's state on screen. A session that replaces one whose
// link was lost keeps the session's order list and re-subscribes the active
// symbol.
void take_session(App& app, model::BrokerSession session) {
    const bool reconnecting = app.reconnect.active;
    // The account traded when the link was lost (or being switched to).
    std::optional<std::string> in_use;
    if (reconnecting) {
        // The lost session's jobs end here; its answers that come later are
        // reported, never applied to the new session's lists.
        end_worker_session(app, std::chrono::milliseconds(0));
        if (auto old = std::exchange(app.handle, nullptr)) (void)old->disconnect();
        drain_events(app);
        app.event_rx.reset();
        in_use = app.account_switch ? std::optional(app.account_switch->to) : app.state.current_account_id();
        app.account_switch.reset();
    }
    app.broker_name = session.handle->broker_name();
    app.state = std::move(session.state);
    model::Result<model::StreamStart> started = std::move(*session.streamer).start();
    if (started) {
        if (started->thread.joinable()) started->thread.detach();
        app.handle = std::move(session.handle);
        app.event_rx = std::move(started->events);
        app.link = LinkHealth{.since = std::chrono::steady_clock::now()};
        app.reconnect = {};
        app.set_status(fmt::format("{} to {}", reconnecting ? "Reconnected" : "Connected", app.broker_name));
        write_debug_log(fmt::format("connected to {}\n", app.broker_name));
        if (reconnecting && app.active_symbol) subscribe_quotes(app, *app.active_symbol);
        start_position_quotes(app, reconnecting && app.active_symbol);
        if (in_use) return_to_account(app, *in_use);
    } else {
        app.set_status(fmt::format("Stream failed: {}", started.error().render()));
        write_debug_log(fmt::format("stream failed: {}\n", started.error().render()));
        app.handle.reset();
        app.reconnect = {};
        app.link = {};
    }
    app.connecting = false;
    app.connect_rx.reset();
}

// Every successful connect starts a fresh journal; the previous one, if any,
// ends when its channel closes.
void start_order_logger(App& app) {
    std::expected<journal::OrderLogger, std::string> logger = journal::OrderLogger::start();
    if (logger) {
        app.order_logger = std::move(*logger);
    } else {
        write_debug_log(fmt::format("order logger failed: {}\n", logger.error()));
    }
}

}  // namespace

void start_connect(App& app) {
    // After a lost link, c does not wait for the next planned attempt.
    if (app.reconnect.active && !app.connect_rx) {
        app.reconnect.next_at = std::chrono::steady_clock::now();
        tick_reconnect(app);
        return;
    }
    if (app.handle || app.connecting) {
        app.set_status(app.reconnect.active ? "Already reconnecting — press d to stop"
                                            : "Already connected — press d to disconnect");
        return;
    }
    if (!spawn_connect_thread(app)) return;
    app.set_status(fmt::format("Connecting to {}…", broker_label(app.config.broker.broker_type)));
}

void start_reconnect_attempt(App& app) {
    if (!spawn_connect_thread(app)) {
        app.connecting = false;
        reconnect_failed(app, "cannot start the connect thread");
        return;
    }
    app.set_status(fmt::format("Reconnecting to {} (attempt {})…", broker_label(app.config.broker.broker_type),
                               app.reconnect.attempt));
}

void do_disconnect(App& app) {
    write_debug_log("disconnecting\n");
    // The session's queued jobs are dropped; a running call is waited for at
    // most 2 s and its answer shown, a hung one left behind.
    end_worker_session(app, std::chrono::seconds(2));
    app.orders_unknown.clear();
    app.pending_closes.clear();
    app.bulk.pending.reset();
    if (auto handle = std::exchange(app.handle, nullptr)) (void)handle->disconnect();
    // The events still in the channel reach the journal, which then writes
    // what is queued before the session goes (at most 2 s).
    drain_events(app);
    if (auto logger = std::exchange(app.order_logger, std::nullopt)) {
        if (!logger->shutdown_and_wait(std::chrono::seconds(2)))
            write_debug_log("order journal did not finish within 2 s\n");
    }
    app.event_rx.reset();
    app.connect_rx.reset();
    app.connecting = false;
    app.broker_name.clear();
    app.state = model::AppState::new_state();
    app.session_orders.clear();
    app.positions_table = {};
    app.orders_table = {};
    app.selected_order_key.reset();
    app.selected_position.reset();
    app.order_entry = {};
    app.active_symbol.reset();
    app.mode = Mode::Normal;
    app.link = {};
    app.reconnect = {};
    app.account_switch.reset();
    app.trading_paused.reset();
    app.quote_seen.clear();
    app.instruments_asked.clear();
    app.set_status("Disconnected");
}

void take_connect_result(App& app) {
    if (!app.connect_rx) return;
    std::expected<ConnectResult, model::TryRecvError> received = app.connect_rx->try_recv();
    if (!received) {
        if (received.error() == model::TryRecvError::Disconnected)
            connect_failed(app, "Connection thread died", "the connect thread died");
        return;
    }
    ConnectResult& result = *received;
    if (!result) {
        connect_failed(app, fmt::format("Connection failed: {}", result.error().render()), result.error().render());
        write_debug_log(fmt::format("connection failed: {}\n", result.error().render()));
        return;
    }
    const bool reconnecting = app.reconnect.active;
    take_session(app, std::move(*result));
    // A reconnect keeps the running journal; a new connect starts a fresh one.
    if (!reconnecting || !app.order_logger) start_order_logger(app);
    journal_snapshot(app);
}

namespace {

// Link events go to the link health, not into the state.
bool take_link_event(App& app, const model::BrokerEvent& event) {
    if (const auto* link = std::get_if<model::event::LinkState>(&event)) {
        apply_link_state(app, *link);
    } else if (const auto* notice = std::get_if<model::event::Notice>(&event)) {
        apply_notice(app, *notice);
    } else if (const auto* feed = std::get_if<model::event::QuoteFeed>(&event)) {
        apply_quote_feed(app, *feed);
    } else {
        return false;
    }
    return true;
}

void note_event(App& app, const model::BrokerEvent& event) {
    if (const auto* quote = std::get_if<model::event::Quote>(&event); quote && !quote->quote.symbol.empty()) {
        app.quote_seen[quote->quote.symbol] = std::chrono::steady_clock::now();
    } else if (const auto* rejected = std::get_if<model::event::OrderRejected>(&event)) {
        app.set_status(fmt::format("Order {} rejected{}: {}", rejected->code,
                                   rejected->symbol.empty() ? "" : fmt::format(" ({})", rejected->symbol),
                                   rejected->reason));
    }
}

}  // namespace

void drain_events(App& app) {
    if (!app.event_rx) return;
    std::vector<model::BrokerEvent> events;
    bool ended = false;
    while (true) {
        auto event = app.event_rx->try_recv();
        if (!event) {
            ended = event.error() == model::TryRecvError::Disconnected;
            break;
        }
        events.push_back(std::move(*event));
    }
    std::size_t orders_taken = 0;
    for (model::BrokerEvent& event : events) {
        if (take_link_event(app, event)) continue;
        note_event(app, event);
        note_switch_progress(app, event);
        // The journal shares the list that `apply` moves into the state.
        if (const auto* orders = std::get_if<model::event::Orders>(&event)) {
            if (app.order_logger) app.order_logger->log_orders(orders->account_id, orders->orders);
            orders_taken += orders->orders.size();
        }
        // An Orders event may carry a single order (IBKR sends one per
        // update), and the next one replaces the state's list: the session
        // order map takes each list in turn, so no order of this frame is lost.
        const bool orders = std::holds_alternative<model::event::Orders>(event);
        app.state.apply(std::move(event));
        if (orders) app.sync_session_orders();
    }
    app.memory_trim.note_orders(orders_taken, std::chrono::steady_clock::now());
    // A closed channel leaves the last picture on screen, marked as not live.
    if (ended) {
        app.event_rx.reset();
        if (app.handle) note_stream_ended(app);
    }
}

void take_trace_lines(App& app) {
    for (std::string& line : model::take_tapped_trace_lines()) app.log(std::move(line));
}

std::vector<std::string> quote_symbols_needed(const App& app, const std::string& symbol) {
    std::vector<std::string> needed{symbol};
    const auto add = [&](const std::string& other) {
        if (!other.empty() && std::ranges::find(needed, other) == needed.end()) needed.push_back(other);
    };
    if (app.active_symbol) add(*app.active_symbol);
    if (app.mode == Mode::OrderEntry) add(app.order_entry.symbol);
    // The positions table values each position at its quote.
    for (const std::string& held : position_quote_symbols(app.state)) add(held);
    return needed;
}

void subscribe_quotes(App& app, const std::string& symbol) {
    if (!app.handle) return;
    app.worker.submit(fmt::format("Subscribe {}", symbol),
                      [handle = app.handle, symbol, needed = quote_symbols_needed(app, symbol)]() -> BrokerWorker::Completion {
        if (auto subscribed = handle->subscribe_quotes(needed); !subscribed) {
            return [symbol, error = subscribed.error().render()](App& screen) {
                screen.log(fmt::format("Quote subscription of {} failed: {}", symbol, error));
            };
        }
        return {};
    }, app);
}

void fetch_instrument_once(App& app, const std::string& symbol) {
    if (!app.handle || app.state.instrument(symbol) != nullptr || !app.instruments_asked.insert(symbol).second) return;
    app.worker.submit(fmt::format("Instrument {}", symbol), [handle = app.handle, symbol]() -> BrokerWorker::Completion {
        auto info = handle->get_instrument_info(symbol);
        if (!info) {
            return [symbol, error = info.error().render()](App& screen) {
                screen.log(fmt::format("Instrument info of {} failed: {}", symbol, error));
            };
        }
        // The tick of its prices comes with it (DXtrade's increment, IBKR's minTick).
        if (!info->symbol) info->symbol = symbol;
        return [instrument = std::move(*info)](App& screen) mutable {
            screen.state.apply(model::event::Instruments{{std::move(instrument)}});
        };
    }, app);
}

}  // namespace kelvaro::app
