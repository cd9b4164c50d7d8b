// Cost of applying stream events to the application state, tracing off.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "model/state.hpp"

using namespace kelvaro::model;

namespace {

// Builds a state with one current account, A, and quotes for six symbols, so quote and order
// events land on a populated state.
AppState trading_state() {
    AppState s;
    s.apply(event::Accounts{.accounts = {Account{.id = "A"}}, .current = Account{.id = "A"}});
    for (const char* symbol : {"AAPL", "MSFT", "TSLA", "NVDA", "AMD", "META"}) {
        s.apply(event::Quote{.quote = PriceQuote{.bid = 1, .ask = 2, .last = 1.5, .symbol = symbol}});
    }
    return s;
}

// Makes `count` working LIMIT orders on AAPL with distinct order and chain ids; odd indices are
// BUY and even ones SELL.
std::vector<Order> realistic_orders(int count) {
    std::vector<Order> orders;
    orders.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Order o;
        o.account = "A";
        o.orderId = std::to_string(100000 + i);
        o.orderCode = "gwt-uid-" + std::to_string(i) + "-1";
        o.version = 1;
        o.type = "LIMIT";
        o.instrument = "AAPL";
        o.status = "WORKING";
        o.finalStatus = false;
        o.side = i % 2 ? "BUY" : "SELL";
        o.tif = "DAY";
        o.legs = std::vector<OrderLeg>{OrderLeg{.instrument = "AAPL", .positionEffect = "OPENING",
                                                .price = 189.5, .quantity = 100}};
        o.issueTime = "2026-12-16T14:30:00Z";
        o.orderChainId = std::to_string(200000 + i);
        o.quantity = 100;
        o.limitPrice = 189.5;
        orders.push_back(std::move(o));
    }
    return orders;
}

// The bid rises by 0.01 each iteration, so every applied quote differs from the one before.
void BM_ApplyQuote(benchmark::State& bench) {
    AppState s = trading_state();
    double bid = 100.0;
    for (auto _ : bench) {
        bid += 0.01;
        s.apply(event::Quote{.quote = PriceQuote{.bid = bid, .ask = bid + 0.02, .symbol = "AAPL"}});
        benchmark::DoNotOptimize(s.quotes);
    }
}
BENCHMARK(BM_ApplyQuote);

void BM_ApplyOrders500(benchmark::State& bench) {
    AppState s = trading_state();
    const std::vector<Order> orders = realistic_orders(500);
    for (auto _ : bench) {
        // Copying the 500 orders into the event is left out of the timing. Only applying the moved
        // event is measured, each time against the same state with the same orders.
        bench.PauseTiming();
        event::Orders e{.account_id = "A", .orders = kelvaro::model::OrderList(orders)};
        bench.ResumeTiming();
        s.apply(std::move(e));
        benchmark::DoNotOptimize(s.orders);
    }
}
BENCHMARK(BM_ApplyOrders500);

}  // namespace
