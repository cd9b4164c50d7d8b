// Latency of one order update through the IBKR adapter: from the moment the
// TWS simulator is told to fill a working order (which makes it write an
// orderStatus "Filled") to the Orders event with status FILLED for that order
// on the adapter's event channel, with the adapter's normal timings (the
// order stream idles 100 ms between polls when nothing is waiting).
//
// The simulator records no send times of its own (its record holds received
// frames with millisecond times), so the clock runs on this side: it starts
// just before the control command goes out, so each figure also holds that
// local HTTP round trip. Fills come after a random pause (0..150 ms, fixed
// seed) so they land at every phase of the stream's idle poll.
//
// Usage: kelvaro_ibkr_order_latency [UPDATES]   (default 220, at least 200)

#include <charconv>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../sim_script/sim_script.hpp"
#include "config/config.hpp"
#include "ibkr/connect.hpp"
#include "latency_figures.hpp"
#include "model/broker.hpp"
#include "net/http_client.hpp"
#include "tws_sim_child.hpp"

namespace kelvaro::bench {
namespace {

using Clock = std::chrono::steady_clock;
using model::Result;

constexpr int kMinimumUpdates = 200;
constexpr std::chrono::seconds kEventLimit{5};

// The order id in "Order {} submitted".
Result<std::string> placed_order_id(const std::string& answer) {
    constexpr std::string_view prefix = "Order ";
    constexpr std::string_view suffix = " submitted";
    if (!answer.starts_with(prefix) || !answer.ends_with(suffix)) {
        return std::unexpected(model::Error::config("unexpected place_order answer: " + answer));
    }
    return answer.substr(prefix.size(), answer.size() - prefix.size() - suffix.size());
}

// Whether the event is an Orders event that reports `status` for one of `ids`;
// the id it reports, or empty.
std::string order_with_status(const model::BrokerEvent& event, const std::string& status) {
    const auto* orders = std::get_if<model::event::Orders>(&event);
    if (orders == nullptr) return {};
    for (const model::Order& order : orders->orders)
        if (order.status == status && order.orderId) return *order.orderId;
    return {};
}

// Reads events until every id of `ids` has reported `status`.
Result<void> wait_for_all(model::Receiver<model::BrokerEvent>& events, std::set<std::string> ids,
                          const std::string& status) {
    const auto deadline = Clock::now() + kEventLimit * 4;
    while (!ids.empty()) {
        if (Clock::now() > deadline) {
            return std::unexpected(model::Error::config(fmt::format("{} orders never reported {}", ids.size(), status)));
        }
        auto event = events.recv_timeout(std::chrono::milliseconds(200));
        if (!event) {
            if (event.error() == model::TryRecvError::Disconnected) {
                return std::unexpected(model::Error::config("the event channel closed"));
            }
            continue;
        }
        ids.erase(order_with_status(*event, status));
    }
    return {};
}

// Fills `id` through the control endpoint and times its FILLED event.
Result<std::chrono::microseconds> time_one_fill(model::Receiver<model::BrokerEvent>& events,
                                                const net::HttpClient& http, const std::string& url,
                                                const std::string& id) {
    const auto start = Clock::now();
    if (auto sent = send_control(http, url, fmt::format(R"({{"cmd":"fill","orderId":{}}})", id)); !sent) {
        return std::unexpected(sent.error());
    }
    while (Clock::now() - start < kEventLimit) {
        auto event = events.recv_timeout(std::chrono::milliseconds(50));
        if (!event) {
            if (event.error() == model::TryRecvError::Disconnected) break;
            continue;
        }
        if (order_with_status(*event, "FILLED") == id) {
            return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        }
    }
    return std::unexpected(model::Error::config("no FILLED event for order " + id));
}

Result<std::vector<std::string>> place_orders(const model::BrokerHandle& handle, const std::string& account,
                                              int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
        auto placed = handle.place_order(model::KeyContext{account}, "AAPL", "BUY", 1, "LIMIT", 150.0, std::nullopt, "DAY", std::nullopt,
                                         std::nullopt);
        if (!placed) return std::unexpected(placed.error());
        auto id = placed_order_id(*placed);
        if (!id) return std::unexpected(id.error());
        ids.push_back(*id);
    }
    return ids;
}

Result<std::vector<std::chrono::microseconds>> measure(const TwsSimChild& sim, int count) {
    config::Config config;
    config.broker.broker_type = config::BrokerType::Ibkr;
    config.broker.gateway_address = sim.address();
    auto session = ibkr::connect(config);
    if (!session) return std::unexpected(session.error());
    auto started = std::move(*session->streamer).start();
    if (!started) return std::unexpected(started.error());
    const auto& handle = *session->handle;

    const net::HttpClient http(net::HttpClientOptions{.timeout = std::chrono::seconds(10)});
    std::vector<std::chrono::microseconds> samples;
    auto run = [&]() -> Result<void> {
        auto ids = place_orders(handle, session->state.current_account_id().value_or(""), count);
        if (!ids) return std::unexpected(ids.error());
        if (auto working = wait_for_all(started->events, {ids->begin(), ids->end()}, "WORKING"); !working) {
            return working;
        }
        std::mt19937 random(20261216);
        std::uniform_int_distribution<int> pause_ms(0, 150);
        for (const std::string& id : *ids) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
            auto latency = time_one_fill(started->events, http, sim.control_url(), id);
            if (!latency) return std::unexpected(latency.error());
            samples.push_back(*latency);
        }
        return {};
    };
    auto outcome = run();
    (void)handle.disconnect();
    {
        // Dropping the receiver ends the stream threads at their next send.
        auto dropped = std::move(started->events);
    }
    if (started->thread.joinable()) started->thread.join();
    if (!outcome) return std::unexpected(outcome.error());
    return samples;
}

double as_ms(std::chrono::microseconds value) { return static_cast<double>(value.count()) / 1000.0; }

int parse_count(int argc, char** argv) {
    if (argc < 2) return 220;
    int count = 0;
    const std::string_view text = argv[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc() || end != text.data() + text.size() || count < kMinimumUpdates) return -1;
    return count;
}

}  // namespace
}  // namespace kelvaro::bench

int main(int argc, char** argv) {
    using namespace kelvaro::bench;
    const int count = parse_count(argc, argv);
    if (count < 0) {
        std::fprintf(stderr, "usage: %s [UPDATES >= %d]\n", argv[0], kMinimumUpdates);
        return 2;
    }
    auto sim = TwsSimChild::start(sim_script(), {"--manual-fills"});
    if (!sim) {
        std::fprintf(stderr, "%s\n", sim.error().render().c_str());
        return 1;
    }
    auto samples = measure(**sim, count);
    if (!samples) {
        std::fprintf(stderr, "%s\n", samples.error().render().c_str());
        return 1;
    }
    const LatencyFigures figures = latency_figures(*samples);
    std::printf("IBKR order status -> Orders event, %zu updates: p50 %.1f ms, p99 %.1f ms, max %.1f ms "
                "(target p99 <= 150 ms)\n",
                samples->size(), as_ms(figures.p50), as_ms(figures.p99), as_ms(figures.max));
    return 0;
}
