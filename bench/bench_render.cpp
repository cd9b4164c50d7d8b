// Cost of drawing one full 200x60 screen, with the session's orders sorted
// and their realized P&L matched on every draw.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/screen/render.hpp"
#include "ui/buffer.hpp"

using namespace kelvaro;

namespace {

// Orders cycle over this many symbols, so order i uses symbol i % 40, and each run of 40
// consecutive orders shares one step.
constexpr int symbol_count = 40;

std::string symbol_name(int index) { return fmt::format("SYM{:02}", index); }

// One order of a trading day: per symbol, two opening fills, then a closing
// fill, a cancelled order and a working one, in turn.
model::Order session_order(int index) {
    // The step is chosen per block of 40 orders. For index 85 the symbol is 5 and the step is (85
    // / 40) % 5 = 2, which is not opening, so the order is a filled 150-share SELL with CLOSING
    // effect. Step 3 gives a cancelled SELL, and step 4 gives a working BUY, the only non-final
    // status.
    const int symbol = index % symbol_count;
    const int step = (index / symbol_count) % 5;
    const bool opening = step < 2 || step == 4;
    const bool filled = step < 3;
    const double price = 100.0 + symbol + (index % 97) * 0.01;
    const double quantity = step == 2 ? 150.0 : 100.0;
    // Seconds since midnight, starting at 9:30:00 plus the index. For index 10000 that is 44200
    // seconds, drawn as 12:16:40, and the hour wraps at 24.
    const int seconds = 9 * 3600 + 30 * 60 + index;
    model::Order order;
    order.account = "1001";
    order.orderId = std::to_string(500000 + index);
    order.orderCode = fmt::format("gwt-uid-{}-1", index);
    order.version = 2;
    order.type = "LIMIT";
    order.instrument = symbol_name(symbol);
    order.status = filled ? "FILLED" : step == 3 ? "CANCELLED" : "WORKING";
    order.finalStatus = step != 4;
    order.side = opening ? "BUY" : "SELL";
    order.tif = "DAY";
    order.legs = std::vector<model::OrderLeg>{model::OrderLeg{
        .instrument = order.instrument,
        .positionEffect = opening ? "OPENING" : "CLOSING",
        .price = price,
        .legRatio = 1.0,
        .quantity = quantity,
        .filledQuantity = filled ? quantity : 0.0,
        .remainingQuantity = filled ? 0.0 : quantity,
        .averagePrice = filled ? std::optional<double>(price) : std::nullopt,
    }};
    order.issueTime = fmt::format("2026-12-16T{:02}:{:02}:{:02}.000Z", seconds / 3600 % 24, seconds / 60 % 60,
                                  seconds % 60);
    order.transactionTime = fmt::format("2026-12-16T{:02}:{:02}:{:02}.{:03}Z", seconds / 3600 % 24,
                                        seconds / 60 % 60, seconds % 60, index % 1000);
    order.orderChainId = std::to_string(900000 + index);
    order.quantity = quantity;
    order.limitPrice = price;
    // The order-level fill fields are set only for filled orders; the others keep whatever
    // model::Order starts with.
    if (filled) {
        order.averagePrice = price;
        order.filledQuantity = quantity;
        order.remainingQuantity = 0.0;
    }
    return order;
}

// Builds an App ready to draw: two accounts with the first one current, account metrics, 20
// positions, and a quote for the active symbol SYM03. It also adds `order_count` session orders
// and puts focus on the orders table with row 5 selected.
app::App trading_app(int order_count) {
    app::App app;
    app.broker_name = "dxtrade";
    app.state.current_account = model::Account{.id = "1001", .accountCode = "DX-1001", .paper_money = true};
    app.state.accounts = {*app.state.current_account, model::Account{.id = "1002", .paper_money = false}};
    app.state.metrics = model::AccountMetrics{.openPl = -120.5, .equity = 100000, .stockBuyingPower = 400000};
    for (int i = 0; i < symbol_count / 2; ++i) {
        // i % 3 - 1 cycles through -1, 0 and 1, so the positions are short 100, flat and long 100
        // in turn.
        app.state.positions.push_back(model::Position{.quantity = 100.0 * (i % 3 - 1), .cost = 1000.0 + i,
                                                      .costBasis = 10.0 + i, .symbol = symbol_name(i)});
    }
    app.active_symbol = symbol_name(3);
    app.state.quotes[*app.active_symbol] = model::PriceQuote{.bid = 103.1, .ask = 103.2, .last = 103.15,
                                                             .symbol = *app.active_symbol};
    for (int i = 0; i < order_count; ++i) {
        model::Order order = session_order(i);
        // Orders are keyed by chain id, 900000 + index, which differs for every index, so emplace
        // never drops an order as a duplicate key.
        const std::string key = *order.orderChainId;
        app.session_orders.emplace(key, app::SessionOrder{.order = std::make_shared<const kelvaro::model::Order>(std::move(order)), .first_seen = {}});
    }
    app.focus = app::Focus::Orders;
    app.orders_table.selected = 5;
    app.status_message = "Connected to dxtrade";
    return app;
}

// The argument is the number of session orders (100 or 10000). The app and the 200x60 buffer are
// built once outside the loop, so only the drawing is timed, and keeping one buffer cell alive
// stops the draw from being optimized away.
void BM_RenderFullScreen(benchmark::State& state) {
    app::App app = trading_app(static_cast<int>(state.range(0)));
    ui::Buffer buffer(ui::Rect{.x = 0, .y = 0, .width = 200, .height = 60});
    for (auto _ : state) {
        app::render(buffer, buffer.area(), app);
        benchmark::DoNotOptimize(buffer.at(0, 0));
    }
}
BENCHMARK(BM_RenderFullScreen)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
