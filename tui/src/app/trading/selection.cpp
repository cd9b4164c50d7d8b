/*
 * Keeps each table's highlight tied to an order key or position identity rather than a row index.
 * select_row records the identity of the row the trader picked and activates its symbol.
 * follow_selections maps the remembered identities back to rows through follow, clamps the account
 * picker, then drops a highlight whose symbol is not the active one. Orders are looked up in the
 * same newest-first list that order_identity_at reads, so a row number means the same order on
 * both sides.
 */
#include "app/trading/selection.hpp"

#include <fmt/format.h>

#include <utility>

#include "app/app.hpp"
#include "app/orders/order_list.hpp"
#include "app/session/connection.hpp"
#include "config/debug_log.hpp"

namespace kelvaro::app {
namespace {

// Linear search of the newest-first list; an order whose key view is empty never equals a key.
std::optional<std::size_t> row_of_order(const App& app, const std::string& key) {
    const OrderRefs& rows = orders_newest_first(app.session_orders);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (order_key_view(*rows[i]) == key) return i;
    return std::nullopt;
}

std::optional<std::size_t> row_of_position(const App& app, const std::string& identity) {
    const auto& positions = app.state.positions;
    for (std::size_t i = 0; i < positions.size(); ++i)
        if (position_identity(positions[i]) == identity) return i;
    return std::nullopt;
}

std::optional<std::string> order_identity_at(const App& app, std::size_t row) {
    const OrderRefs& rows = orders_newest_first(app.session_orders);
    if (row >= rows.size()) return std::nullopt;
    const auto key = order_key_view(*rows[row]);
    // An order without a key gives no identity, so follow clears its highlight at the next update.
    return key ? std::optional<std::string>(std::string(*key)) : std::nullopt;
}

std::optional<std::string> position_identity_at(const App& app, std::size_t row) {
    if (row >= app.state.positions.size()) return std::nullopt;
    return position_identity(app.state.positions[row]);
}

// One table: the highlight goes where the identity is, or nowhere.
template <class Find, class IdentityAt>
void follow(ui::TableState& table, std::optional<std::string>& identity, Find find, IdentityAt identity_at) {
    // A highlight set without an identity (a fresh one) is taken as chosen.
    if (!identity && table.selected) identity = identity_at(*table.selected);
    // Still no identity, even after adopting the highlighted row: nothing stays highlighted.
    if (!identity) {
        table.selected.reset();
        return;
    }
    const std::optional<std::size_t> row = find(*identity);
    // The remembered row is gone: the identity is forgotten too, and the scroll offset goes back
    // to the top.
    if (!row) {
        identity.reset();
        table.selected.reset();
        table.offset = 0;
        return;
    }
    table.selected = row;
}

}  // namespace

std::string position_identity(const model::Position& position) {
    // An empty code falls back to the symbol. A position with neither gets an empty identity,
    // which row_of_position then finds at the first such position.
    std::string code = model::position_code(position);
    if (!code.empty()) return code;
    return position.symbol.value_or("");
}

void select_row(App& app, std::optional<std::size_t> row) {
    if (app.focus == Focus::Orders) {
        app.orders_table.selected = row;
        app.selected_order_key = row ? order_identity_at(app, *row) : std::nullopt;
    } else {
        app.positions_table.selected = row;
        app.selected_position = row ? position_identity_at(app, *row) : std::nullopt;
    }
    activate_selected_symbol(app);
}

void follow_selections(App& app) {
    follow(app.orders_table, app.selected_order_key, [&](const std::string& key) { return row_of_order(app, key); },
           [&](std::size_t row) { return order_identity_at(app, row); });
    follow(app.positions_table, app.selected_position,
           [&](const std::string& identity) { return row_of_position(app, identity); },
           [&](std::size_t row) { return position_identity_at(app, row); });
    const std::size_t accounts = app.state.accounts.size();
    // Clamps the picker after the account list shrank: index 4 with three accounts becomes 2. With
    // no accounts it is left as is.
    if (accounts > 0 && app.picker_index >= accounts) app.picker_index = accounts - 1;
    // Runs last so it sees the highlights exactly as follow has just placed them.
    clear_highlight_of_another_symbol(app);
}

void clear_highlight_of_another_symbol(App& app) {
    if (!app.active_symbol) return;
    const std::optional<std::string> highlighted = selected_symbol(app);
    // A highlight with no symbol, an empty one, or one already on the active symbol is kept.
    if (!highlighted || highlighted->empty() || highlighted == app.active_symbol) return;
    if (app.focus == Focus::Orders) {
        app.orders_table.selected.reset();
        app.selected_order_key.reset();
    } else {
        app.positions_table.selected.reset();
        app.selected_position.reset();
    }
}

void activate_selected_symbol(App& app) {
    std::optional<std::string> symbol = selected_symbol(app);
    if (!symbol || symbol->empty() || symbol == app.active_symbol) return;
    config::write_debug_log(fmt::format("active symbol → {}\n", *symbol));
    app.active_symbol = symbol;
    // The instrument first: its contract names the quotes' request exactly.
    fetch_instrument_once(app, *symbol);
    subscribe_quotes(app, *symbol);
}

}  // namespace kelvaro::app
