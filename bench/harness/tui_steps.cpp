#include "tui_steps.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kelvaro::bench {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds POLL_STEP{20};
constexpr int POSITION_ROWS_TRIED = 8;
constexpr milliseconds SESSION_LIMIT{30'000};

bool is_request(const ReceivedRequest& request, std::string_view method, std::string_view path) {
    return request.method == method && request.path == path;
}

// Waits up to `limit` for a request `method` `path` after sequence number
// `since` and returns the first one; nothing when none came. Either way
// `since` moves past what was read.
model::Result<std::optional<ReceivedRequest>> wait_for_request(const SimControl& sim, std::int64_t& since,
                                                               std::string_view method, std::string_view path,
                                                               milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto received = sim.requests_since(since);
        if (!received) return std::unexpected(received.error());
        since = received->last_seq;
        const auto found = std::find_if(received->requests.begin(), received->requests.end(),
                                        [&](const ReceivedRequest& r) { return is_request(r, method, path); });
        if (found != received->requests.end()) return *found;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(POLL_STEP);
    }
}

// Types `key` until the request arrives (each time waiting `each`), at most
// `attempts` times; the request. A key that kelvaro-tui could not act on yet
// (no session, no quote) does nothing, so typing it again is safe.
model::Result<ReceivedRequest> type_until_request(const PtyProgram& tui, const SimControl& sim, std::int64_t& since,
                                                  std::string_view key, std::string_view method,
                                                  std::string_view path) {
    constexpr int attempts = 40;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (auto typed = tui.type(key); !typed) return std::unexpected(typed.error());
        auto came = wait_for_request(sim, since, method, path, milliseconds(500));
        if (!came) return std::unexpected(came.error());
        if (*came) return std::move(**came);
    }
    return std::unexpected(model::Error::io(std::string("no ") + std::string(method) + " " + std::string(path) +
                                            " after typing \"" + std::string(key) + "\" " +
                                            std::to_string(attempts) + " times"));
}

// The symbol of an order request's one leg.
model::Result<std::string> order_symbol(const ReceivedRequest& order) {
    const nlohmann::json body = nlohmann::json::parse(order.body, nullptr, false);
    if (body.is_object() && body.contains("legs") && body["legs"].is_array() && body["legs"].size() == 1) {
        const nlohmann::json& leg = body["legs"][0];
        if (leg.is_object() && leg.contains("symbol") && leg["symbol"].is_string()) {
            return leg["symbol"].get<std::string>();
        }
    }
    return std::unexpected(model::Error::json("an order request without one leg with a symbol: " + order.body));
}

}  // namespace

model::Result<void> connect_tui(const PtyProgram& tui, const SimControl& sim) {
    if (auto typed = tui.type("c"); !typed) return typed;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        auto open = sim.push_connections();
        if (!open) return std::unexpected(open.error());
        if (*open > 0) return {};
        if (std::chrono::steady_clock::now() >= until) {
            return std::unexpected(model::Error::io("kelvaro-tui opened no push connection within 30 s"));
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
}

model::Result<std::string> activate_long_position(const PtyProgram& tui, const SimControl& sim) {
    std::int64_t since = 0;
    // Until the connect thread has handed its session over, the positions
    // table is empty and "j" selects nothing. The screen subscribes the
    // positions' quotes as soon as it has the session and its positions:
    // from then on every "j" selects a row, and the "!" typed after it acts
    // on that row's symbol (keys are handled in order).
    auto session = wait_for_request(sim, since, "PUT", "/api/marketdata", SESSION_LIMIT);
    if (!session) return std::unexpected(session.error());
    if (!*session) return std::unexpected(model::Error::io("kelvaro-tui subscribed no position quotes within 30 s"));
    for (int row = 0; row < POSITION_ROWS_TRIED; ++row) {
        if (auto typed = tui.type("j"); !typed) return std::unexpected(typed.error());
        auto order = type_until_request(tui, sim, since, BUY_HOTKEY, "POST", ORDER_PATH);
        if (!order) return std::unexpected(order.error());
        auto symbol = order_symbol(*order);
        if (!symbol) return std::unexpected(symbol.error());
        std::this_thread::sleep_for(milliseconds(100));  // the fill is booked
        auto quantity = sim.position_quantity(*symbol);
        if (!quantity) return std::unexpected(quantity.error());
        if (*quantity > 0) return symbol;
    }
    return std::unexpected(model::Error::io("no long position among the rows of the position table"));
}

model::Result<std::int64_t> warm_up(const PtyProgram& tui, const SimControl& sim, int count) {
    std::int64_t since = 0;
    for (int order = 0; order < count; ++order) {
        if (auto placed = type_until_request(tui, sim, since, BUY_HOTKEY, "POST", ORDER_PATH); !placed)
            return std::unexpected(placed.error());
    }
    // What the last order brings (its answer, the pushed order and position
    // lists, the journal write) settles before the measurement starts.
    std::this_thread::sleep_for(milliseconds(300));
    auto received = sim.requests_since(since);
    if (!received) return std::unexpected(received.error());
    return received->last_seq;
}

}  // namespace kelvaro::bench
