#pragma once
// The subscriptions behind the market panels: while the depth ladder or the
// time & sales is on screen (the side panel at 140 columns and more, or
// either popup), the active symbol's order book and prints are subscribed
// (subscribe_depth, subscribe_timeandsale) through the broker worker; when
// the symbol changes the old one is removed in the same call, and when no
// panel is on screen any more it is removed too; the removed symbol's book and
// prints are dropped with it. Quotes are not touched here.
//
// A new session (connect or reconnect: a new broker handle) starts with
// nothing subscribed, so the active symbol is asked for again on it (and what
// the old session sent is dropped). Nothing
// is asked while the link is not live; it is asked once the link is back.
//
// "no depth for this broker": the depth subscription of a symbol failed in
// this session (the handle answered an error), or the broker ended the
// symbol's book before it ever had a level (IBKR sends an empty book when it
// refuses or cancels a depth request: no permission, too many depth requests).
// The same for time & sales when its subscription failed (IBKR allows three
// tick-by-tick subscriptions at once).

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "model/broker.hpp"

namespace kelvaro::app {

struct App;

struct MarketFeeds {
    // The symbol whose depth and prints are subscribed now.
    std::optional<std::string> symbol;
    // The session (broker handle) they were asked from.
    std::weak_ptr<const model::BrokerHandle> session;
    // Symbols whose subscription failed in this session.
    std::set<std::string> depth_refused;
    std::set<std::string> trades_refused;
};

// One turn of the main loop: subscribes or removes as described above.
// `panels_on_screen`: a market panel is drawn on this frame.
void follow_market_feeds(App& app, bool panels_on_screen);

// True when the broker gives no depth for `symbol` (the rule above).
bool depth_unavailable(const App& app, const std::string& symbol);
// True when the time & sales subscription of `symbol` failed in this session.
bool trades_unavailable(const App& app, const std::string& symbol);

}  // namespace kelvaro::app
