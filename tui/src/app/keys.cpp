/*
 * Key handling for the normal screen. normal_key sends the letters a to x to letter_command and
 * offers other keys to the hotkeys first, then maps the arrows, Tab and Esc to selection, focus
 * and the settings editor. Every command works on the shared App state and the broker handle, and
 * the commands that call the handle check app.connected() first, setting a status message instead
 * of acting. Helpers for editing UTF-8 input and a saturating number conversion close the file.
 */
#include "app/keys.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "app/app.hpp"
#include "app/connection.hpp"
#include "app/message_log_view.hpp"
#include "app/render.hpp"
#include "config/debug_log.hpp"

namespace kelvaro::app {
namespace {

// The built-in character commands are matched on the character alone,
// whatever modifiers are held.
bool is_command_letter(const ui::KeyEvent& key) {
    // Letters outside a to x, such as y or z, are not commands; they go on to the hotkeys and the
    // key switch.
    return key.code.key == ui::Key::Char && key.code.ch >= U'a' && key.code.ch <= U'x';
}

std::size_t focused_rows(const App& app) {
    return app.focus == Focus::Positions ? app.state.positions.size() : app.session_orders.size();
}

ui::TableState& focused_table(App& app) {
    return app.focus == Focus::Positions ? app.positions_table : app.orders_table;
}

void move_selection(App& app, bool forward) {
    const std::size_t rows = focused_rows(app);
    if (rows == 0) return;
    ui::TableState& table = focused_table(app);
    // With no selection the move starts from row 0, so a first j selects row 1 (row 0 when there
    // is one row) and a first k selects the last row.
    const std::size_t current = table.selected.value_or(0);
    if (forward) {
        // Moving forward wraps: from the last row it goes back to row 0.
        table.selected = (current + 1) % rows;
    } else {
        table.selected = current == 0 ? rows - 1 : current - 1;
    }
}

// The table that gains the focus gets its first row selected when it has rows
// but no selection.
void switch_focus(App& app) {
    const bool to_orders = app.focus == Focus::Positions;
    ui::TableState& target = to_orders ? app.orders_table : app.positions_table;
    const std::size_t rows = to_orders ? app.session_orders.size() : app.state.positions.size();
    if (!target.selected && rows > 0) target.selected = 0;
    app.focus = to_orders ? Focus::Orders : Focus::Positions;
}

void open_account_picker(App& app) {
    if (!app.connected()) {
        app.set_status("Not connected");
        return;
    }
    const auto& accounts = app.state.accounts;
    if (accounts.empty()) {
        app.set_status("No accounts available");
        return;
    }
    if (app.state.current_account) {
        // The index resets to 0 and stays there when the current account is not in the list; with
        // no current account the previous index is kept.
        app.picker_index = 0;
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            if (accounts[i].id == app.state.current_account->id) {
                app.picker_index = i;
                break;
            }
        }
    }
    app.mode = Mode::AccountPicker;
}

// Fetches and applies the broker's position and order lists. A broker whose
// lists arrive only as stream events answers these calls with empty lists,
// which would wipe the screen, so its lists are neither applied nor journalled.
bool refresh_snapshots(App& app, const std::string& account_id) {
    auto positions = app.handle->get_positions();
    if (!positions) {
        app.set_status(fmt::format("Refresh error: {}", positions.error().render()));
        return false;
    }
    // Positions are applied before orders are fetched, so a failed order fetch still leaves the
    // new positions in the state.
    app.state.apply(model::event::Positions{account_id, std::move(*positions)});
    auto orders = app.handle->get_orders();
    if (!orders) {
        app.set_status(fmt::format("Refresh error: {}", orders.error().render()));
        return false;
    }
    // The journal gets the list before apply moves it into the state.
    if (app.order_logger) app.order_logger->log_orders(account_id, *orders);
    app.state.apply(model::event::Orders{account_id, std::move(*orders)});
    app.sync_session_orders();
    return true;
}

void refresh(App& app) {
    if (!app.connected()) {
        app.set_status("Not connected");
        return;
    }
    // Without a current account, the lists are tagged with an empty account id.
    const std::string account_id = app.state.current_account_id().value_or("");
    // A broker without snapshots goes straight to the history request, and a failed snapshot
    // refresh stops here with its error as the status.
    if (app.handle->provides_snapshots() && !refresh_snapshots(app, account_id)) return;
    auto [from, to] = today_order_range_ms();
    // A failed history request goes only to the debug log; the status still reads "Refreshed".
    if (auto requested = app.handle->request_order_history(from, to); !requested) {
        config::write_debug_log(fmt::format("request_order_history failed: {}\n", requested.error().render()));
    }
    app.set_status("Refreshed");
}

void cancel_selected_order(App& app) {
    // The selection indexes this sorted list, so the order is looked up after sorting, and no
    // selection means row 0.
    const std::vector<model::Order> orders = sorted_orders(app.session_orders);
    const std::size_t index = app.orders_table.selected.value_or(0);
    if (index >= orders.size()) {
        app.set_status("No order selected — use ↑↓ to select");
        return;
    }
    const model::Order& order = orders[index];
    // An order in a final status is refused before any broker call; its status text, or an empty
    // one, fills the message.
    if (is_final_status(order.status)) {
        app.set_status(fmt::format("Order already {}", order.status.value_or("")));
        return;
    }
    const std::optional<std::string> key = order_key(order);
    if (!key || key->empty()) {
        app.set_status("No order ID");
        return;
    }
    auto answer = app.handle->cancel_order(app.state.current_account_id().value_or(""), *key);
    app.set_status(answer ? fmt::format("Cancelling {}", *key)
                                : fmt::format("Cancel error: {}", answer.error().render()));
}

void close_selected_position(App& app) {
    const std::size_t index = app.positions_table.selected.value_or(0);
    if (index >= app.state.positions.size()) {
        app.set_status("No position selected — use ↑↓ to select");
        return;
    }
    const model::Position& position = app.state.positions[index];
    std::optional<std::string> symbol = position.symbol;
    // A position with no symbol falls back to its key's position code.
    if (!symbol && position.positionKey) symbol = position.positionKey->positionCode;
    if (!symbol || symbol->empty()) {
        app.set_status("No symbol for position");
        return;
    }
    // position_code is empty when the position has neither a uid nor a key code, and it is passed
    // on as it is.
    auto answer = app.handle->close_position(position_code(position), *symbol);
    app.set_status(
        answer ? fmt::format("Closing {}", *symbol) : fmt::format("Close error: {}", answer.error().render()));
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

void open_settings(App& app) {
    // The editor is rebuilt from the current configuration each time it opens, replacing whatever
    // the previous editor held.
    app.config_editor = ConfigEditor::from_config(app.config);
    app.mode = Mode::ConfigEditor;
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
    case U'c': start_connect(app); break;
    case U'd': disconnect_key(app); break;
    case U'q': return true;
    // A letter without a command, such as e or f, goes to the hotkeys; whatever run_hotkey returns
    // is ignored here.
    default: run_hotkey(app, key); break;
    }
    return false;
}

}  // namespace

bool normal_key(App& app, const ui::KeyEvent& key) {
    if (is_command_letter(key)) return letter_command(app, key);
    // Only when no hotkey takes the key do the arrows, Tab and Esc act.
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

std::string position_code(const model::Position& position) {
    // The uid comes first, then the key's position code, and an empty string otherwise.
    if (position.uid) return *position.uid;
    if (position.positionKey && position.positionKey->positionCode) return *position.positionKey->positionCode;
    return {};
}

std::int64_t whole_number(double value) {
    constexpr double two_to_63 = 9223372036854775808.0;
    // NaN gives 0, values at or beyond ±2^63 saturate, and the rest truncate toward zero, so -3.7
    // gives -3.
    if (std::isnan(value)) return 0;
    if (value >= two_to_63) return std::numeric_limits<std::int64_t>::max();
    if (value <= -two_to_63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

void append_char(std::string& text, char32_t ch) {
    const auto byte = [&text](std::uint32_t value) { text.push_back(static_cast<char>(value)); };
    const std::uint32_t c = ch;
    // UTF-8 uses 1 byte below 0x80, 2 below 0x800, 3 below 0x10000 and 4 up to 0x10FFFF; U+00E9
    // becomes 0xC3 0xA9.
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF) return;  // a lone surrogate is no character
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

void erase_last_char(std::string& text) {
    if (text.empty()) return;
    // The loop steps back over continuation bytes (10xxxxxx) to the start of the last character,
    // so a multi-byte character is removed whole: "aé" (3 bytes) becomes "a".
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    text.erase(start);
}

}  // namespace kelvaro::app
