// The account picker: opening it on the current account, its keys, and the
// switch to the highlighted account.
#include "app/popups/account_picker.hpp"

#include <fmt/format.h>

#include <string>

#include "app/app.hpp"
#include "app/orders/trading_day.hpp"
#include "config/debug_log.hpp"

namespace kelvaro::app {
namespace {

bool is_char(const ui::KeyEvent& key, char32_t ch) { return key.code == ui::KeyCode::character(ch); }

bool may_trade(const App& app, const model::Account& account) {
    return app.config.account.allow_live || account.paper_money.value_or(false);
}

// Enter: switch to the highlighted account. A live account without allow_live
// keeps the picker open; every other outcome closes it.
void switch_to_picked(App& app) {
    if (!app.handle || app.picker_index >= app.state.accounts.size()) return;
    const std::string account_id = app.state.accounts[app.picker_index].id;
    if (!may_trade(app, app.state.accounts[app.picker_index])) {
        app.set_status(
            fmt::format("Blocked: {} is a live account (enable allow_live to trade live)", account_id));
        return;
    }
    app.mode = Mode::Normal;
    app.set_status(fmt::format("Switching to {} → sending…", account_id));
    app.worker.submit(fmt::format("Switch to {}", account_id), [handle = app.handle, account_id]() -> BrokerWorker::Completion {
        auto switched = handle->switch_account(account_id);
        std::optional<model::Error> history_error;
        if (switched) {
            auto [from, to] = today_order_range_ms();
            if (auto requested = handle->request_order_history(from, to); !requested) history_error = requested.error();
        }
        return [switched = std::move(switched), history_error = std::move(history_error), account_id](App& screen) {
            if (!switched) {
                screen.set_status(fmt::format("Switch error: {}", switched.error().render()));
                return;
            }
            // The old account's orders leave the session list, and also the
            // state's list it is copied from every frame, until the new
            // account's arrive.
            screen.session_orders.clear();
            screen.state.orders.clear();
            screen.selected_order_key.reset();
            screen.orders_table = {};
            screen.set_status(fmt::format("Switching to {}", account_id));
            if (history_error) {
                config::write_debug_log(
                    fmt::format("request_order_history after switch failed: {}\n", history_error->render()));
            }
        };
    }, app);
}

}  // namespace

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

void picker_key(App& app, const ui::KeyEvent& key) {
    const std::size_t rows = app.state.accounts.size();
    if (is_char(key, U'k') || key.code.key == ui::Key::Up) {
        if (rows > 0) app.picker_index = app.picker_index == 0 ? rows - 1 : app.picker_index - 1;
    } else if (is_char(key, U'j') || key.code.key == ui::Key::Down) {
        if (rows > 0) app.picker_index = app.picker_index + 1 >= rows ? 0 : app.picker_index + 1;
    } else if (key.code.key == ui::Key::Enter) {
        switch_to_picked(app);
    } else if (is_char(key, U'q') || key.code.key == ui::Key::Esc) {
        app.mode = Mode::Normal;
    }
}

}  // namespace kelvaro::app
