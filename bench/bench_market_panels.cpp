// The market panels: a 200x60 frame with the side panel (ladder of 2x10
// levels, 200 prints) over 10,000 session orders; applying a 20-row Depth;
// a burst of 100 prints; and a million prints to show the history's memory
// stays bounded (reported as counters).
//
// Targets: frame <= 5 ms, Depth <= 20 us, 100 prints <= 50 us.
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/screen/render.hpp"
#include "model/state.hpp"
#include "ui/buffer.hpp"

namespace {

namespace model = kelvaro::model;
namespace app = kelvaro::app;
namespace ui = kelvaro::ui;

// Timestamp of print 0; panel_bench_print adds 37 per index, so a million prints stay in
// increasing time order.
constexpr std::int64_t kPanelBenchT0 = 1'714'572'000'000;

// A 20-row side of a SMART-depth book: 14 prices, the best six quoted by two
// venues each (two rows), as IBKR sends it.
std::vector<model::DepthLevel> panel_bench_side(double best, double step) {
    std::vector<model::DepthLevel> rows;
    static constexpr const char* venues[] = {"NSDQ", "ARCA", "BATS", "EDGX", "IEX", "MEMX"};
    // Levels 0 to 5 give two rows each and levels 6 to 13 one each, so 6*2 + 8 = 20 rows over 14
    // prices. A negative step makes the bid side fall from its best price.
    for (int level = 0; level < 14; ++level) {
        const double price = best + step * level;
        const int copies = level < 6 ? 2 : 1;
        for (int copy = 0; copy < copies; ++copy) {
            // Sizes run from 100 to 1100. For example, level 2, copy 1 gives (14 + 3) % 11 = 6, so
            // the size is 700.
            const std::int64_t size = 100 * (1 + (level * 7 + copy * 3) % 11);
            // Each row names a single venue holding the row's whole size; the two rows of one
            // price name neighbouring venues, (level + copy) % 6.
            rows.push_back(
                model::DepthLevel{.price = price, .size = size, .exchanges = {{venues[(level + copy) % 6], size}}});
        }
    }
    return rows;
}

model::event::Depth panel_bench_depth(const std::string& symbol) {
    // Bids start at 189.50 and asks at 189.60, the same best prices as the quote panel_bench_app
    // applies before this book.
    return model::event::Depth{
        .symbol = symbol, .bids = panel_bench_side(189.50, -0.01), .asks = panel_bench_side(189.60, 0.01)};
}

model::event::TimeAndSale panel_bench_print(const std::string& symbol, std::int64_t index) {
    static constexpr const char* exchanges[] = {"NSDQ", "ARCA", "BATS", "EDGX"};
    // The exchange cycles over four venues, the price over 31 steps from 189.40 to 189.70, and the
    // size from 100 to 900.
    return model::event::TimeAndSale{.symbol = symbol,
                                     .exchange = exchanges[index % 4],
                                     .time = kPanelBenchT0 + index * 37,
                                     .price = 189.40 + static_cast<double>(index % 31) * 0.01,
                                     .size = static_cast<double>(100 * (1 + index % 9))};
}

// An order of the session: 40 symbols, most of them final, one in five working.
model::Order panel_bench_order(int index) {
    static constexpr const char* symbols[] = {"AAPL", "MSFT", "TSLA", "NVDA", "SPY", "AMD", "META", "AMZN"};
    model::Order order;
    order.account = "1001";
    order.orderId = std::to_string(700000 + index);
    order.type = "LIMIT";
    // Indices whose index % 40 is below 8 keep the bare symbol; the rest get that remainder as a
    // suffix. Index 13 gives "AMD13", so 8 bare and 32 suffixed names make 40 distinct
    // instruments, because 40 is a multiple of 8.
    order.instrument = std::string(symbols[index % 8]) + (index % 40 >= 8 ? std::to_string(index % 40) : "");
    // Every 40th order (AAPL, the active symbol) works too: the ladder marks them.
    const bool working = index % 5 == 4 || index % 40 == 0;
    // The two working cases never overlap, since a multiple of 40 has index % 5 == 0. So 9 of
    // every 40 orders are working.
    order.status = working ? "WORKING" : "FILLED";
    order.side = index % 2 == 0 ? "BUY" : "SELL";
    // Every order has one leg, and every third one closes.
    order.legs =
        std::vector<model::OrderLeg>{model::OrderLeg{.positionEffect = index % 3 == 0 ? "CLOSING" : "OPENING"}};
    // Transaction times count one second per index from 09:30:00. Index 9999 gives 44199 s, which
    // is 12:16:39, and the % 24 wraps past a day.
    const int seconds = 9 * 3600 + 30 * 60 + index;
    order.transactionTime = fmt::format("2026-12-16T{:02}:{:02}:{:02}.000Z", seconds / 3600 % 24, seconds / 60 % 60,
                                        seconds % 60);
    // The chain id is unique per index and becomes the session_orders key below, so no emplace is
    // skipped as a duplicate.
    order.orderChainId = std::to_string(900000 + index);
    order.quantity = 100.0;
    order.limitPrice = 189.40 + (index % 25) * 0.01;
    // Filled orders are fully filled at their limit price; working ones leave those fields at
    // their defaults.
    if (!working) {
        order.averagePrice = order.limitPrice;
        order.filledQuantity = 100.0;
    }
    return order;
}

app::App panel_bench_app(int order_count, int prints) {
    // Builds a screen with 20 positions, AAPL quote, book and prints, order_count session orders,
    // and focus on the Orders table.
    app::App screen;
    screen.broker_name = "dxtrade";
    screen.state.current_account = model::Account{.id = "1001", .accountCode = "DX-1001", .paper_money = true};
    screen.state.accounts = {*screen.state.current_account};
    screen.state.metrics = model::AccountMetrics{.openPl = -120.5, .equity = 100000, .stockBuyingPower = 400000};
    for (int i = 0; i < 20; ++i) {
        // 100 * (i % 3 - 1) cycles through -100, 0 and 100.
        screen.state.positions.push_back(model::Position{.quantity = 100.0 * (i % 3 - 1), .cost = 1000.0 + i,
                                                         .costBasis = 10.0 + i, .symbol = fmt::format("SYM{:02}", i)});
    }
    screen.active_symbol = "AAPL";
    screen.state.apply(model::event::Quote{
        .quote = model::PriceQuote{.bid = 189.50, .ask = 189.60, .last = 189.55, .symbol = "AAPL"}, .whole = true});
    screen.state.apply(panel_bench_depth("AAPL"));
    for (int i = 0; i < prints; ++i) screen.state.apply(panel_bench_print("AAPL", i));
    for (int i = 0; i < order_count; ++i) {
        model::Order order = panel_bench_order(i);
        // The key is copied out before the order is moved into the shared pointer.
        const std::string key = *order.orderChainId;
        screen.session_orders.emplace(key, app::SessionOrder{.order = std::make_shared<const kelvaro::model::Order>(std::move(order)), .first_seen = {}});
    }
    screen.focus = app::Focus::Orders;
    screen.orders_table.selected = 5;
    screen.status_message = "Connected to dxtrade";
    return screen;
}

void BM_MarketPanelsFrame200x60(benchmark::State& state) {
    // range(0) is the number of session orders (10,000 as registered), with 200 AAPL prints.
    app::App screen = panel_bench_app(static_cast<int>(state.range(0)), 200);
    ui::Buffer buffer(ui::Rect{.x = 0, .y = 0, .width = 200, .height = 60});
    for (auto _ : state) {
        app::render(buffer, buffer.area(), screen);
        // Column 150 lies past column 139, where the frame without the side panel ends.
        benchmark::DoNotOptimize(buffer.at(150, 10));
    }
    // Read after timing: how many levels the book keeps from the 20 + 20 rows that carry 14
    // distinct prices per side.
    state.counters["book_levels"] = static_cast<double>(screen.state.books.at("AAPL").bids().size() +
                                                        screen.state.books.at("AAPL").asks().size());
    state.counters["prints"] = static_cast<double>(screen.state.prints.at("AAPL").size());
}
BENCHMARK(BM_MarketPanelsFrame200x60)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same frame without the side panel (139 columns): what the panel adds.
void BM_MarketPanelsFrame139x60(benchmark::State& state) {
    app::App screen = panel_bench_app(static_cast<int>(state.range(0)), 200);
    ui::Buffer buffer(ui::Rect{.x = 0, .y = 0, .width = 139, .height = 60});
    for (auto _ : state) {
        app::render(buffer, buffer.area(), screen);
        // Column 100 lies inside this narrower frame.
        benchmark::DoNotOptimize(buffer.at(100, 10));
    }
}
BENCHMARK(BM_MarketPanelsFrame139x60)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Copying the event is part of each iteration (apply moves it in); the copy
// alone is measured below so the difference is the apply.
void BM_ApplyDepth20Rows(benchmark::State& state) {
    model::AppState book_state;
    const model::event::Depth depth = panel_bench_depth("AAPL");
    for (auto _ : state) {
        // A fresh copy each time, because apply takes the event by move; the same book is updated
        // every iteration.
        model::event::Depth copy = depth;
        book_state.apply(std::move(copy));
        benchmark::DoNotOptimize(book_state.books.at("AAPL").bids().data());
    }
    state.counters["rows_per_side"] = static_cast<double>(depth.bids.size());
    // Compared with rows_per_side (20), this shows how the book folds rows of equal price.
    state.counters["levels_kept"] = static_cast<double>(book_state.books.at("AAPL").bids().size());
}
BENCHMARK(BM_ApplyDepth20Rows)->Unit(benchmark::kMicrosecond);

void BM_CopyDepth20Rows(benchmark::State& state) {
    const model::event::Depth depth = panel_bench_depth("AAPL");
    for (auto _ : state) {
        model::event::Depth copy = depth;
        benchmark::DoNotOptimize(copy.bids.data());
    }
}
BENCHMARK(BM_CopyDepth20Rows)->Unit(benchmark::kMicrosecond);

void BM_ApplyBurstOf100Prints(benchmark::State& state) {
    model::AppState tape_state;
    // A quote for AAPL is applied before the prints arrive.
    tape_state.apply(model::event::Quote{
        .quote = model::PriceQuote{.bid = 189.50, .ask = 189.60, .symbol = "AAPL"}, .whole = true});
    // The index keeps rising across iterations, so every burst carries new times and the history
    // keeps receiving prints.
    std::int64_t index = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) tape_state.apply(panel_bench_print("AAPL", index++));
        benchmark::DoNotOptimize(tape_state.prints.at("AAPL").size());
    }
}
BENCHMARK(BM_ApplyBurstOf100Prints)->Unit(benchmark::kMicrosecond);

// Resident memory of the process in bytes.
double resident_bytes() {
    long pages = 0;
    long resident = 0;
    // The first field of statm is the total pages and the second the resident pages. If the file
    // can't be opened or read, the result is 0.
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    // Resident pages times the page size give bytes.
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void BM_MillionPrintsStayBounded(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh state per iteration, so the counters describe one run of a million prints from
        // empty.
        model::AppState tape_state;
        const double before = resident_bytes();
        for (std::int64_t i = 0; i < 1'000'000; ++i) tape_state.apply(panel_bench_print("AAPL", i));
        const model::PrintHistory& history = tape_state.prints.at("AAPL");
        const model::PriceTrail& trail = tape_state.trails.at("AAPL");
        state.counters["history_size"] = static_cast<double>(history.size());
        state.counters["history_capacity"] = static_cast<double>(history.capacity());
        // The capacity times the element size, as an estimate of the history's own array.
        state.counters["history_bytes"] = static_cast<double>(history.capacity() * sizeof(model::Print));
        state.counters["prints_seen"] = static_cast<double>(history.total());
        state.counters["trail_points"] = static_cast<double>(trail.size());
        state.counters["trail_capacity"] = static_cast<double>(trail.points().capacity());
        // Process-wide growth of resident memory, so it includes every allocation made during the
        // loop, not only the history's.
        state.counters["rss_growth_bytes"] = resident_bytes() - before;
    }
}
BENCHMARK(BM_MillionPrintsStayBounded)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
