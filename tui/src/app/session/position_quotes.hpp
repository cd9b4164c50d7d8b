#pragma once
// Quotes for the positions table: the symbols of the first positions are
// subscribed together with the active symbol (quote_symbols_needed), and
// subscribed again once whenever that set of symbols changes — not on every
// frame. Following starts with a session the connect hands over.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "model/broker.hpp"
#include "model/state.hpp"

namespace kelvaro::app {

struct App;

inline constexpr std::size_t kMostPositionQuotes = 20;

struct PositionQuotes {
    std::vector<std::string> symbols;                  // as last subscribed
    std::weak_ptr<const model::BrokerHandle> session;  // the session they were subscribed on
};

// The symbols of the first positions in the table's order, each once, at
// most kMostPositionQuotes of them.
std::vector<std::string> position_quote_symbols(const model::AppState& state);

// A new session: its positions' quotes are followed from now on.
// `just_subscribed`: the caller has subscribed through quote_symbols_needed
// a moment ago, so the current symbols are in already.
void start_position_quotes(App& app, bool just_subscribed);

// Per frame: subscribes again when the set of position symbols changed.
void follow_position_quotes(App& app);

}  // namespace kelvaro::app
