#include "app/main_keys.hpp"

#include <fmt/format.h>

#include <cmath>


#include "app/app.hpp"
#include "app/draw/render_text.hpp"
#include "app/market/symbol_entry.hpp"
#include "app/market_popups.hpp"
#include "app/orders/order_list.hpp"
#include "app/orders/trading_day.hpp"
#include "app/popups/account_picker.hpp"
#include "app/popups/message_log_view.hpp"
#include "app/popups/short_locates.hpp"
#include "app/session/connection.hpp"
#include "app/trading/bulk_outcome.hpp"
#include "app/trading/close_guard.hpp"
#include "app/trading/hotkeys.hpp"
#include "app/trading/key_context.hpp"
#include "app/trading/order_entry.hpp"
#include "app/trading/selection.hpp"
#include "config/credentials.hpp"
#include "config/debug_log.hpp"
#include "model/order_answer.hpp"
#include "model/text.hpp"

namespace kelvaro::app {
namespace {

// The built-in character commands "a" to "x" act only without Alt and Ctrl:
// Ctrl+x must not close a position as "x" does. Those forms go to the bindings.
bool is_command_letter(const ui::KeyEvent& key) {
    return key.code.key == ui::Key::Char && key.code.ch >= U'a' && key.code.ch <= U'x' &&
           (key.modifiers & (ui::Alt | ui::Control)) == 0;
}

// "/" opens the symbol prompt. It is checked before the hotkeys, so a
// binding of "/" (or "Shift+/") never fires; "Alt+/" and "Ctrl+/" stay free
// for bindings.
bool opens_symbol_entry(const ui::KeyEvent& key) {
    return key.code == ui::KeyCode::character(U'/') && (key.modifiers & (ui::Alt | ui::Control)) == 0;
}

std::size_t focused_rows(const App& app) {
    return app.focus == Focus::Positions ? app.state.positions.size() : app.session_orders.size();
}

const ui::TableState& focused_table(const App& app) {
    return app.focus == Focus::Positions ? app.positions_table : app.orders_table;
}

void move_selection(App& app, bool forward) {
    const std::size_t rows = focused_rows(app);
    if (rows == 0) return;
    const std::size_t current = focused_table(app).selected.value_or(0);
    select_row(app, forward ? (current + 1) % rows : (current == 0 ? rows - 1 : current - 1));
}

// The table that gains the focus gets its first row selected when it has rows
// but no selection; its selected row's symbol becomes the active one.
void switch_focus(App& app) {
    app.focus = app.focus == Focus::Positions ? Focus::Orders : Focus::Positions;
    if (!focused_table(app).selected && focused_rows(app) > 0) {
        select_row(app, 0);
    } else {
        activate_selected_symbol(app);
    }
}

// What a refresh fetched on the worker, applied on the screen thread.
struct Refreshed {
    std::optional<model::Result<std::vector<model::Position>>> positions;
    std::optional<model::Result<std::vector<model::Order>>> orders;
    std::optional<model::Error> history_error;
};

// Applies and journals the broker's position and order lists. A broker whose
// lists arrive only as stream events answers these calls with empty lists,
// which would wipe the screen, so its lists are neither fetched nor applied.
void apply_refresh(App& app, const std::string& account_id, Refreshed fetched) {
    if (fetched.positions) {
        if (!*fetched.positions) {
            app.set_status(fmt::format("Refresh error: {}", fetched.positions->error().render()));
            return;
        }
        app.state.apply(model::event::Positions{account_id, std::move(**fetched.positions)});
    }
    if (fetched.orders) {
        if (!*fetched.orders) {
            app.set_status(fmt::format("Refresh error: {}", fetched.orders->error().render()));
            return;
        }
        model::OrderList orders(std::move(**fetched.orders));
        if (app.order_logger) app.order_logger->log_orders(account_id, orders);
        app.state.apply(model::event::Orders{account_id, std::move(orders)});
        app.sync_session_orders();
    }
    if (fetched.history_error)
        config::write_debug_log(fmt::format("request_order_history failed: {}\n", fetched.history_error->render()));
    app.set_status("Refreshed");
}

void refresh(App& app) {
    if (!app.connected()) {
        app.set_status("Not connected");
        return;
    }
    const std::string account_id = app.state.current_account_id().value_or("");
    app.set_status("Refreshing…");
    app.worker.submit("Refresh", [handle = app.handle, account_id]() -> BrokerWorker::Completion {
        Refreshed fetched;
        if (handle->provides_snapshots()) {
            fetched.positions = handle->get_positions();
            if (*fetched.positions) fetched.orders = handle->get_orders();
            if (!*fetched.positions || !*fetched.orders)
                return [account_id, fetched = std::move(fetched)](App& screen) mutable {
                    apply_refresh(screen, account_id, std::move(fetched));
                };
        }
        auto [from, to] = today_order_range_ms();
        if (auto requested = handle->request_order_history(from, to); !requested) fetched.history_error = requested.error();
        return [account_id, fetched = std::move(fetched)](App& screen) mutable {
            apply_refresh(screen, account_id, std::move(fetched));
        };
    }, app);
}

// Runs a cancel or close on the worker; the status says "<doing> <what>"
// while it is sent and after it is accepted, "<error> (<what>): …" if not.
template <class Call>
void send_and_report(App& app, const model::KeyContext& key, std::string_view doing, std::string_view error,
                     const std::string& what, Call call, bool show_answer = false,
                     std::optional<std::string> close_identity = std::nullopt) {
    app.set_status(fmt::format("{} {} → sending…", doing, what));
    app.worker.submit(fmt::format("{} {}", doing, what),
                      [key, call = std::move(call), doing = std::string(doing), error = std::string(error), what,
                       show_answer, close_identity]() -> BrokerWorker::Completion {
                          if (past_send_by(key))
                              return [doing, what, close_identity](App& screen) {
                                  if (close_identity) forget_close(screen, *close_identity);
                                  screen.set_status(dropped_text(screen, fmt::format("{} {}", doing, what)));
                              };
                          auto answer = call();
                          return [answer = std::move(answer), doing, error, what, show_answer,
                                  close_identity](App& screen) {
                              // A close the broker refused sent nothing: the position may be closed again.
                              if (close_identity && call_outcome(answer) == CallOutcome::Refused)
                                  forget_close(screen, *close_identity);
                              if (!answer) {
                                  screen.set_status(fmt::format("{} ({}): {}", error, what, answer.error().render()));
                                  return;
                              }
                              if (!show_answer || answer->empty()) {
                                  screen.set_status(fmt::format("{} {}", doing, what));
                                  return;
                              }
                              // What the broker says it sent; the answer (its first 500 bytes) goes to the log.
                              screen.log(fmt::format("{} {} answer: {}", doing, what, model::answer_excerpt(*answer)));
                              screen.set_status(
                                  fmt::format("{} {} → {}", doing, what, model::order_answer_summary(*answer)));
                          };
                      },
                      app);
}

// The order the trader selected, found by its key at the moment of the key:
// an update that moved the rows since cannot make x act on a neighbour.
const model::Order* selected_order(const App& app) {
    if (!app.orders_table.selected) return nullptr;
    const OrderRefs& rows = orders_newest_first(app.session_orders);
    // A highlight set this frame, not yet tied to an identity: its row.
    if (!app.selected_order_key)
        return *app.orders_table.selected < rows.size() ? rows[*app.orders_table.selected] : nullptr;
    const std::optional<std::string> key = app.selected_order_key;
    const auto found = app.session_orders.find(*key);
    return found == app.session_orders.end() ? nullptr : found->second.order.get();
}

const model::Position* selected_position(const App& app) {
    if (!app.positions_table.selected) return nullptr;
    const auto& positions = app.state.positions;
    if (!app.selected_position)
        return *app.positions_table.selected < positions.size() ? &positions[*app.positions_table.selected] : nullptr;
    const std::optional<std::string> identity = app.selected_position;
    for (const model::Position& position : positions)
        if (position_identity(position) == *identity) return &position;
    return nullptr;
}

void cancel_selected_order(App& app) {
    // Nothing selected means nothing to act on: never a default row.
    const model::Order* selected = selected_order(app);
    if (selected == nullptr) {
        app.set_status("No order selected — use ↑↓ to select");
        return;
    }
    const model::Order order = *selected;
    if (is_final_status(order.status)) {
        app.set_status(fmt::format("Order already {}", order.status.value_or("")));
        return;
    }
    const std::optional<std::string> key = order_key(order);
    if (!key || key->empty()) {
        app.set_status("No order ID");
        return;
    }
    // The status names what the key acted on: the order, its side, quantity and symbol.
    const std::string what = fmt::format("{} {} {} ×{}", *key, order.side.value_or("?"), order.instrument.value_or("?"),
                                         whole_number(std::abs(order.quantity.value_or(0.0))));
    const std::optional<model::KeyContext> context = trading_key_context(app, fmt::format("Cancel {}", *key));
    if (!context) return;
    send_and_report(app, *context, "Cancelling", "Cancel error", what,
                    [handle = app.handle, account = context->account_id, key = *key] {
                        return handle->cancel_order(account, key);
                    });
}

void close_selected_position(App& app) {
    const model::Position* selected = selected_position(app);
    if (selected == nullptr) {
        app.set_status("No position selected — use ↑↓ to select");
        return;
    }
    const model::Position position = *selected;
    std::optional<std::string> symbol = position.symbol;
    if (!symbol && position.positionKey) symbol = position.positionKey->positionCode;
    if (!symbol || symbol->empty()) {
        app.set_status("No symbol for position");
        return;
    }
    const double held = position.quantity.value_or(0.0);
    const std::string what = fmt::format("{} {} ×{}", *symbol, held < 0 ? "BUY" : "SELL", whole_number(std::abs(held)));
    if (const auto refused = close_refusal(app, position)) {
        app.set_status(*refused);
        return;
    }
    const std::optional<model::KeyContext> context = trading_key_context(app, fmt::format("Close {}", *symbol));
    if (!context) return;
    note_close_sent(app, position);
    send_and_report(app, *context, "Closing", "Close error", what,
                    [handle = app.handle, context = *context, code = model::position_code(position), symbol = *symbol] {
                        return handle->close_position(context, code, symbol);
                    },
                    true, position_identity(position));
}

void cancel_or_close(App& app) {
    if (!app.connected()) {
        app.set_status("Not connected");
    } else if (app.focus == Focus::Orders) {
        cancel_selected_order(app);
    } else {
        close_selected_position(app);
    }
}

void disconnect_key(App& app) {
    if (app.connected() || app.connecting) {
        do_disconnect(app);
    } else {
        app.set_status("Not connected");
    }
}

// The editor opens at once; the stored credentials (a keyring that may take
// seconds) are read on the worker and filled in when they come, unless the
// trader has typed into those fields meanwhile.
void open_settings(App& app) {
    app.config_editor = ConfigEditor::from_config(app.config, std::nullopt);
    app.mode = Mode::ConfigEditor;
    app.worker.submit("Read the stored credentials", []() -> BrokerWorker::Completion {
        auto credentials = config::load_credentials();
        if (!credentials) return {};
        return [credentials = std::move(*credentials)](App& screen) {
            ConfigEditor& editor = screen.config_editor;
            if (screen.mode != Mode::ConfigEditor || editor.credentials_loaded || !editor.username.empty() ||
                !editor.password.empty())
                return;
            editor.username = credentials.first;
            editor.password = credentials.second;
            editor.credentials_loaded = true;
        };
    }, app);
}

// The character commands "a" to "x"; a letter without a command of its own
// goes to the hotkeys. True when the program is to end.
bool letter_command(App& app, const ui::KeyEvent& key) {
    switch (key.code.ch) {
    case U'j': move_selection(app, true); break;
    case U'k': move_selection(app, false); break;
    case U'b': open_order_entry(app, OrderSide::Buy); break;
    case U's': open_order_entry(app, OrderSide::Sell); break;
    case U'x': cancel_or_close(app); break;
    case U'a': open_account_picker(app); break;
    case U'r': refresh(app); break;
    case U'l': open_message_log(app); break;
    case U'o': toggle_market_popup(app, Mode::DepthLadder); break;
    case U't': toggle_market_popup(app, Mode::TimeSales); break;
    case U'g': open_short_locates(app); break;
    case U'c': start_connect(app); break;
    case U'd': disconnect_key(app); break;
    case U'q': return true;
    default: run_hotkey(app, key); break;
    }
    return false;
}

}  // namespace

bool normal_key(App& app, const ui::KeyEvent& key) {
    // A key other than the one a bulk action waits for ends its confirmation, and only that.
    if (end_bulk_confirmation_on_other_key(app, key)) return false;
    if (opens_symbol_entry(key)) {
        open_symbol_entry(app);
        return false;
    }
    if (is_command_letter(key)) return letter_command(app, key);
    if (run_hotkey(app, key)) return false;
    switch (key.code.key) {
    case ui::Key::Down: move_selection(app, true); break;
    case ui::Key::Up: move_selection(app, false); break;
    case ui::Key::Tab: switch_focus(app); break;
    case ui::Key::Esc: open_settings(app); break;
    default: break;
    }
    return false;
}

}  // namespace kelvaro::app
