#include "app/connection.hpp"

#include <fmt/format.h>

#include <exception>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "config/debug_log.hpp"

namespace kelvaro::app {
namespace {

using config::write_debug_log;

// The body of the connect thread. When the front end has dropped the receiver
// meanwhile, the send fails and the result is discarded. Should `connect`
// throw, the sender goes away without a result, which the main loop reports
// as a died connection thread.
void run_connect(const ConnectFunction& connect, const config::Config& config,
                 const model::Sender<ConnectResult>& result) noexcept {
    try {
        (void)result.send(connect(config));
    } catch (...) {
    }
}

void connect_failed(App& app, std::string status) {
    app.status_message = std::move(status);
    app.connecting = false;
    app.connect_rx.reset();
}

// Starts the stream of a new session; on failure the program stays disconnected
// but keeps the session's state on screen.
void take_session(App& app, model::BrokerSession session) {
    app.broker_name = session.handle->broker_name();
    app.state = std::move(session.state);
    model::Result<model::StreamStart> started = std::move(*session.streamer).start();
    if (started) {
        if (started->thread.joinable()) started->thread.detach();
        app.handle = std::move(session.handle);
        app.event_rx = std::move(started->events);
        app.status_message = fmt::format("Connected to {}", app.broker_name);
        write_debug_log(fmt::format("connected to {}\n", app.broker_name));
    } else {
        app.status_message = fmt::format("Stream failed: {}", started.error().render());
        write_debug_log(fmt::format("stream failed: {}\n", started.error().render()));
        app.handle.reset();
    }
    app.connecting = false;
    app.connect_rx.reset();
}

// Every successful connect starts a fresh journal; the previous one, if any,
// ends when its channel closes.
void start_order_logger(App& app) {
    std::expected<OrderLogger, std::string> logger = OrderLogger::start();
    if (logger) {
        app.order_logger = std::move(*logger);
    } else {
        write_debug_log(fmt::format("order logger failed: {}\n", logger.error()));
    }
}

void clamp_selection(ui::TableState& table, std::size_t rows) {
    if (!table.selected || *table.selected < rows) return;
    if (rows == 0) {
        table.selected.reset();
        table.offset = 0;
    } else {
        table.selected = rows - 1;
    }
}

}  // namespace

void start_connect(App& app) {
    if (app.handle || app.connecting) {
        app.status_message = "Already connected — press d to disconnect";
        return;
    }
    const config::BrokerType type = app.config.broker.broker_type;
    auto [sender, receiver] = model::make_channel<ConnectResult>();
    try {
        std::thread(run_connect, connector_for(app.connectors, type), app.config, std::move(sender)).detach();
    } catch (const std::exception& error) {
        app.status_message = fmt::format("Connection failed: cannot start the connect thread: {}", error.what());
        return;
    }
    app.connecting = true;
    app.status_message = fmt::format("Connecting to {}…", broker_label(type));
    app.connect_rx = std::move(receiver);
}

void do_disconnect(App& app) {
    write_debug_log("disconnecting\n");
    if (auto handle = std::exchange(app.handle, nullptr)) (void)handle->disconnect();
    if (auto logger = std::exchange(app.order_logger, std::nullopt)) logger->shutdown();
    app.event_rx.reset();
    app.connect_rx.reset();
    app.connecting = false;
    app.broker_name.clear();
    app.state = model::AppState::new_state();
    app.session_orders.clear();
    app.positions_table = {};
    app.orders_table = {};
    app.order_entry = {};
    app.active_symbol.reset();
    app.mode = Mode::Normal;
    app.status_message = "Disconnected";
}

void take_connect_result(App& app) {
    if (!app.connect_rx) return;
    std::expected<ConnectResult, model::TryRecvError> received = app.connect_rx->try_recv();
    if (!received) {
        if (received.error() == model::TryRecvError::Disconnected) connect_failed(app, "Connection thread died");
        return;
    }
    ConnectResult& result = *received;
    if (!result) {
        connect_failed(app, fmt::format("Connection failed: {}", result.error().render()));
        write_debug_log(fmt::format("connection failed: {}\n", result.error().render()));
        return;
    }
    take_session(app, std::move(*result));
    start_order_logger(app);
}

void drain_events(App& app) {
    if (!app.event_rx) return;
    std::vector<model::BrokerEvent> events;
    while (auto event = app.event_rx->try_recv()) events.push_back(std::move(*event));
    for (model::BrokerEvent& event : events) {
        // The journal gets its copy before `apply` moves the lists into the state.
        if (const auto* orders = std::get_if<model::event::Orders>(&event); orders && app.order_logger) {
            app.order_logger->log_orders(orders->account_id, orders->orders);
        }
        // An Orders event may carry a single order (IBKR sends one per
        // update), and the next one replaces the state's list: the session
        // order map takes each list in turn, so no order of this frame is lost.
        const bool orders = std::holds_alternative<model::event::Orders>(event);
        app.state.apply(std::move(event));
        if (orders) app.sync_session_orders();
    }
}

void keep_selections_valid(App& app) {
    clamp_selection(app.positions_table, app.state.positions.size());
    clamp_selection(app.orders_table, app.session_orders.size());
    const std::size_t accounts = app.state.accounts.size();
    if (accounts > 0 && app.picker_index >= accounts) app.picker_index = accounts - 1;
}

void update_active_symbol(App& app) {
    std::optional<std::string> symbol = selected_symbol(app);
    if (!symbol || symbol == app.active_symbol) return;
    write_debug_log(fmt::format("active symbol → {}\n", *symbol));
    if (app.handle) (void)app.handle->subscribe_quotes({*symbol});
    app.active_symbol = std::move(symbol);
}

void prepare_frame(App& app) {
    take_connect_result(app);
    drain_events(app);
    app.sync_session_orders();
    keep_selections_valid(app);
    update_active_symbol(app);
}

}  // namespace kelvaro::app
