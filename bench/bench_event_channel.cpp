// The bounded broker-event channel under a flood of market data: what a send
// costs once the channel is full (quotes fold into the queued quote of their
// symbol), and a stream thread flooding quotes, prints and order events
// while the screen thread drains once a millisecond.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "model/event_channel.hpp"

using namespace kelvaro::model;

namespace {

constexpr std::size_t kFloodSymbols = 50;

std::vector<std::string> flood_symbols() {
    std::vector<std::string> symbols;
    for (std::size_t i = 0; i < kFloodSymbols; ++i) symbols.push_back("SYM" + std::to_string(i));
    return symbols;
}

event::Quote flood_quote(const std::string& symbol, std::size_t i) {
    const double price = 100.0 + static_cast<double>(i % 100) / 100.0;
    return event::Quote{.quote = PriceQuote{.bid = price, .ask = price + 0.01, .symbol = symbol}};
}

std::size_t drain_all(Receiver<BrokerEvent>& rx) {
    std::size_t taken = 0;
    while (rx.try_recv()) ++taken;
    return taken;
}

// Every send finds the channel full and folds into a queued quote.
void BM_SendQuoteToAFullEventChannel(benchmark::State& state) {
    const std::vector<std::string> symbols = flood_symbols();
    auto [tx, rx] = make_event_channel();
    for (std::size_t i = 0; i < kEventChannelCapacity; ++i) (void)tx.send(flood_quote(symbols[i % kFloodSymbols], i));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tx.send(flood_quote(symbols[i % kFloodSymbols], i)));
        ++i;
    }
    state.counters["queued_at_end"] = static_cast<double>(drain_all(rx));
}
BENCHMARK(BM_SendQuoteToAFullEventChannel);

// A stream thread sends 1,000,000 events as fast as it can (per 100: 97
// quotes of 50 symbols, 2 prints, 1 order event) while the screen thread
// takes what is queued once a millisecond. Reports the flood's rate, the
// longest queue seen, the prints left out and the order events that arrived.
void BM_FloodWhileTheScreenDrainsEachMillisecond(benchmark::State& state) {
    constexpr std::size_t kEvents = 1'000'000;
    const std::vector<std::string> symbols = flood_symbols();
    std::size_t longest = 0;
    std::size_t orders_sent = 0;
    std::size_t orders_received = 0;
    std::size_t dropped = 0;
    for (auto _ : state) {
        auto [tx, rx] = make_event_channel();
        std::atomic<bool> done{false};
        std::thread stream([&, tx = std::move(tx)] {
            for (std::size_t i = 0; i < kEvents; ++i) {
                const std::size_t kind = i % 100;
                if (kind == 0) {
                    (void)tx.send(event::Orders{.account_id = "A", .orders = {}});
                } else if (kind <= 2) {
                    (void)tx.send(event::TimeAndSale{.symbol = symbols[i % kFloodSymbols], .exchange = "Q",
                                                     .time = static_cast<std::int64_t>(i), .price = 100.0, .size = 1});
                } else {
                    (void)tx.send(flood_quote(symbols[i % kFloodSymbols], i));
                }
            }
            done = true;
        });
        orders_sent += kEvents / 100;
        while (true) {
            const bool finished = done.load();
            std::size_t batch = 0;
            while (auto event = rx.try_recv()) {
                ++batch;
                if (std::holds_alternative<event::Orders>(*event)) ++orders_received;
            }
            longest = std::max(longest, batch);
            if (finished) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stream.join();
        dropped += rx.dropped();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEvents));
    state.counters["longest_batch"] = static_cast<double>(longest);
    state.counters["prints_dropped"] = static_cast<double>(dropped);
    state.counters["orders_lost"] = static_cast<double>(orders_sent - orders_received);
}
BENCHMARK(BM_FloodWhileTheScreenDrainsEachMillisecond)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
