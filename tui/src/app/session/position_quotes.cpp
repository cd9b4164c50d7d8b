#include "app/session/position_quotes.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/session/connection.hpp"

namespace kelvaro::app {
namespace {

bool follows_this_session(const App& app) {
    const std::shared_ptr<const model::BrokerHandle> session = app.position_quotes.session.lock();
    return session != nullptr && session == app.handle;
}

}  // namespace

std::vector<std::string> position_quote_symbols(const model::AppState& state) {
    std::vector<std::string> symbols;
    for (const model::Position& position : state.positions) {
        if (symbols.size() == kMostPositionQuotes) break;
        if (!position.symbol || position.symbol->empty()) continue;
        if (std::ranges::find(symbols, *position.symbol) == symbols.end()) symbols.push_back(*position.symbol);
    }
    return symbols;
}

void start_position_quotes(App& app, bool just_subscribed) {
    app.position_quotes = PositionQuotes{
        .symbols = just_subscribed ? position_quote_symbols(app.state) : std::vector<std::string>{},
        .session = app.handle};
    follow_position_quotes(app);
}

void follow_position_quotes(App& app) {
    if (!app.handle || !follows_this_session(app)) return;
    std::vector<std::string> symbols = position_quote_symbols(app.state);
    // A re-sorted list is the same set: nothing to subscribe.
    if (std::ranges::is_permutation(symbols, app.position_quotes.symbols)) return;
    app.position_quotes.symbols = symbols;
    // The subscription names one symbol first (the active one when there is
    // one); the others needed come with it.
    const std::string first = app.active_symbol ? *app.active_symbol : symbols.empty() ? std::string() : symbols.front();
    if (!first.empty()) subscribe_quotes(app, first);
}

}  // namespace kelvaro::app
