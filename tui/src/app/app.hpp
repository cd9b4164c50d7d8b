#pragma once
// The front end's single record, owned by the front-end thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/market/market_feeds.hpp"
#include "app/market/symbol_entry.hpp"
#include "app/orders/session_orders.hpp"
#include "app/popups/config_editor.hpp"
#include "app/popups/message_log.hpp"
#include "app/popups/short_locates.hpp"
#include "app/process/free_memory.hpp"
#include "app/session/account_switch_wait.hpp"
#include "app/session/broker_worker.hpp"
#include "app/session/connect_progress_line.hpp"
#include "app/session/connect_table.hpp"
#include "app/session/link_health.hpp"
#include "app/session/position_quotes.hpp"
#include "app/trading/bulk_actions.hpp"
#include "app/trading/order_entry.hpp"
#include "config/config.hpp"
#include "journal/order_logger.hpp"
#include "model/broker.hpp"
#include "model/channel.hpp"
#include "model/state.hpp"
#include "ui/widgets.hpp"

namespace kelvaro::app {

enum class Mode {
    Normal, OrderEntry, AccountPicker, ConfigEditor, MessageLog, SymbolEntry, ShortLocates, DepthLadder, TimeSales
};
enum class Focus { Positions, Orders };

using ConnectResult = model::Result<model::BrokerSession>;

// The key of an order: `orderChainId`, else `orderId`; absent when neither is there.
std::optional<std::string> order_key(const model::Order& order);

// A close sent for a position, until the position on screen changes.
struct PendingClose {
    double quantity = 0.0;
    std::chrono::steady_clock::time_point sent_at{};
};

struct App {
    config::Config config;
    std::shared_ptr<const model::BrokerHandle> handle;  // present exactly while connected
    std::string broker_name;
    std::optional<model::Receiver<model::BrokerEvent>> event_rx;
    std::optional<model::Receiver<ConnectResult>> connect_rx;
    model::AppState state;
    OrderEntry order_entry;
    std::string status_message;
    // The status line is drawn in red: something the trader must act on.
    bool status_alert = false;
    SessionOrders session_orders;
    MemoryTrim memory_trim;
    std::optional<std::string> active_symbol;
    ConfigEditor config_editor;
    std::optional<journal::OrderLogger> order_logger;
    ui::TableState positions_table;
    ui::TableState orders_table;
    // What the trader selected in each table (selection.hpp): the order's
    // key, the position's identity. The table states follow them.
    std::optional<std::string> selected_order_key;
    std::optional<std::string> selected_position;
    std::uint64_t refresh_ms = 100;
    std::size_t picker_index = 0;
    bool connecting = false;
    Focus focus = Focus::Positions;
    Mode mode = Mode::Normal;

    // The link to the broker as last reported, and the reconnect after a loss.
    LinkHealth link;
    ReconnectPlan reconnect;
    // When each symbol's quote last changed, for the age shown on the quote line.
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> quote_seen;
    // The last trading key press (hotkey or the form's Enter) and when it
    // came: a repeat within repeat_guard_ms, with no other key between, is
    // ignored.
    std::optional<ui::KeyEvent> last_trading_key;
    std::chrono::steady_clock::time_point last_trading_at{};
    // Every status message, notice and trace line of the session.
    MessageLog messages;
    // First row shown by the message log popup; absent: follow the newest entry.
    std::optional<std::size_t> log_scroll;

    // Runs the broker calls of keys off the screen thread (broker_worker.hpp).
    // The program turns the thread on; unit tests run the calls inline.
    BrokerWorker worker;
    bool threaded_broker_calls = false;
    // The number of the broker session: it moves on whenever a session ends
    // (disconnect, quit, a reconnect's new session), so that an answer of an
    // ended session never touches the state of the next (broker_worker.hpp).
    std::uint64_t session = 1;
    // Orders sent and not yet answered, per symbol: the same key fired
    // again meanwhile is ignored.
    std::map<std::string, int> orders_in_flight;
    // Per symbol, the key of an order whose answer left its outcome unknown
    // (pending_orders.hpp).
    std::map<std::string, std::chrono::steady_clock::time_point> orders_unknown;
    // Per position identity, a close sent and the size it was sent at
    // (close_guard.hpp).
    std::map<std::string, PendingClose> pending_closes;
    // Symbols whose instrument description was asked for this session.
    std::set<std::string> instruments_asked;
    // The depth and time & sales subscriptions of the market panels (market_feeds.hpp).
    MarketFeeds market_feeds;
    // The symbol prompt ("/") and the short locates popup ("g"), and the
    // account each locate of the session belongs to.
    SymbolEntry symbol_entry;
    ShortLocatesPopup locates_popup;
    LocateAccounts locate_accounts;

    // Broker type -> connect function; tests put a scripted broker in here.
    ConnectTable connectors = default_connect_table();
    // The steps of the connect that runs, as the status line shows them.
    ConnectProgressView connect_progress;

    // Cancel-all, cancel-symbol and flatten-all: the confirmation waiting
    // for its second press, and the run whose answers are coming in.
    BulkActions bulk;
    // The position symbols whose quotes are subscribed, and for which session.
    PositionQuotes position_quotes;
    // The account switch sent and not yet complete on screen, and the
    // reason trading is paused (account_switch_wait.hpp).
    std::optional<AccountSwitchWait> account_switch;
    std::optional<std::string> trading_paused;
    // The rejected order whose reason the status line showed last.
    std::optional<std::string> rejection_shown_for;

    bool connected() const { return handle != nullptr; }
    // Sets the status line and records the text in the message log.
    void set_status(std::string text);
    // The same, drawn in red.
    void set_alert_status(std::string text);
    // True when `key` repeats the previous trading key within the guard time
    // (held down, or pressed twice by accident); records the press either way.
    bool repeated_trading_key(const ui::KeyEvent& key);
    // Every key (and paste) passes here first: any other key between two
    // presses of a trading key means they were not one key held down.
    void note_key(const ui::KeyEvent& key);
    // Records a text in the message log without changing the status line.
    void log(std::string text) { messages.add(std::move(text)); }
    // Takes the state's orders into `session_orders` (shared, not copied),
    // keeping first-seen instants.
    void sync_session_orders();
    // Copies every order list of at least MemoryTrim::kLargeList orders into
    // fresh memory of this thread (equal orders, in the same order) and moves
    // the session's entries to the copy: the old list, spread over the pages
    // of a large frame's parsed form, is freed whole.
    void compact_order_lists();
};

// The symbol of the selected row of the focused table: the order's `instrument`
// (rows as the orders table shows them) or the position's `symbol`.
std::optional<std::string> selected_symbol(const App& app);

}  // namespace kelvaro::app
