// The account picker: opening it on the current account, its keys, and the
// switch to the highlighted account.
#include "app/popups/account_picker.hpp"

#include <fmt/format.h>

#include <string>

#include "app/app.hpp"
#include "app/session/account_switch_wait.hpp"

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
    // Picking the account on screen (after a pause) is choosing to trade it.
    if (!app.account_switch && app.state.current_account_id() == account_id) {
        app.trading_paused.reset();
        app.set_status(fmt::format("Trading on {}", account_id));
        return;
    }
    start_account_switch(app, account_id, fmt::format("Switching to {}", account_id));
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
