#include "app/market/market_feeds.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"

namespace kelvaro::app {
namespace {

// The outcome of one subscription change, applied on the screen thread.
void take_feed_answers(App& screen, const std::shared_ptr<const model::BrokerHandle>& handle,
                       const std::vector<std::string>& add, const model::Result<void>& depth,
                       const model::Result<void>& trades) {
    // An answer of an earlier session says nothing about this one.
    if (screen.handle != handle) return;
    const std::string symbols = add.empty() ? std::string("(removal)") : add.front();
    if (!depth) {
        screen.log(fmt::format("Depth subscription of {} failed: {}", symbols, depth.error().render()));
        for (const std::string& symbol : add) screen.market_feeds.depth_refused.insert(symbol);
    }
    if (!trades) {
        screen.log(fmt::format("Time & sales subscription of {} failed: {}", symbols, trades.error().render()));
        for (const std::string& symbol : add) screen.market_feeds.trades_refused.insert(symbol);
    }
}

void change_feeds(App& app, std::vector<std::string> add, std::vector<std::string> remove) {
    const std::string label = add.empty() ? fmt::format("Market panels: remove {}", remove.front())
                                          : fmt::format("Market panels: {}", add.front());
    app.worker.submit(label, [handle = app.handle, add = std::move(add), remove = std::move(remove)]()
                                 -> BrokerWorker::Completion {
        model::Result<void> depth = handle->subscribe_depth(add, remove);
        model::Result<void> trades = handle->subscribe_timeandsale(add, remove);
        if (depth && trades) return {};
        return [handle, add, depth = std::move(depth), trades = std::move(trades)](App& screen) {
            take_feed_answers(screen, handle, add, depth, trades);
        };
    }, app);
}

// The book and prints of a symbol whose feeds end are dropped: the book would
// otherwise be drawn as today's when the symbol comes back, before the broker
// sends a new one, and every symbol ever looked at would keep its prints.
void forget_market_data(App& app, const std::optional<std::string>& symbol) {
    if (!symbol) return;
    app.state.books.erase(*symbol);
    app.state.prints.erase(*symbol);
}

}  // namespace

void follow_market_feeds(App& app, bool panels_on_screen) {
    MarketFeeds& feeds = app.market_feeds;
    if (!app.handle) {
        forget_market_data(app, feeds.symbol);
        if (feeds.symbol || !feeds.depth_refused.empty() || !feeds.trades_refused.empty()) feeds = MarketFeeds{};
        return;
    }
    if (feeds.session.lock() != app.handle) {
        forget_market_data(app, feeds.symbol);
        feeds = MarketFeeds{.session = app.handle};
    }
    if (!app.link.live()) return;
    std::optional<std::string> wanted;
    if (panels_on_screen && app.active_symbol && !app.active_symbol->empty()) wanted = app.active_symbol;
    if (wanted == feeds.symbol) return;
    std::vector<std::string> add;
    std::vector<std::string> remove;
    if (wanted) {
        // Asked again: what failed before may work now.
        feeds.depth_refused.erase(*wanted);
        feeds.trades_refused.erase(*wanted);
        add.push_back(*wanted);
    }
    if (feeds.symbol) remove.push_back(*feeds.symbol);
    forget_market_data(app, feeds.symbol);
    feeds.symbol = std::move(wanted);
    change_feeds(app, std::move(add), std::move(remove));
}

bool depth_unavailable(const App& app, const std::string& symbol) {
    if (app.market_feeds.depth_refused.contains(symbol)) return true;
    const auto book = app.state.books.find(symbol);
    return book != app.state.books.end() && book->second.closed_before_levels();
}

bool trades_unavailable(const App& app, const std::string& symbol) {
    return app.market_feeds.trades_refused.contains(symbol);
}

}  // namespace kelvaro::app
