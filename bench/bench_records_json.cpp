// Reading an ORDERS push body: the strict one-pass reader plus the order
// records, against a bare parse of the same text by the JSON library.

#include <array>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "model/json_strict.hpp"
#include "model/records_json.hpp"
#include "bench_symbols.hpp"

namespace {

// Builds one order object as JSON text, with every value derived from `index`. For index 3: symbol
// NVDA (symbols cycle mod 5), order id 410000003 and SELL (3 is odd). The quantity is 100 * (1 +
// 3) = 400, and since 3 % 3 == 0 the order is fully filled, so it reads COMPLETED with finalStatus
// true and a numeric averagePrice.
std::string order_text(int index) {
    const kelvaro::bench::Symbol& symbol = kelvaro::bench::symbol_at(index);
    const long long order_id = 410'000'000LL + index;
    const long long created = 1'709'303'400'000LL + index * 1'250LL;
    const char* side = index % 2 == 0 ? "BUY" : "SELL";
    const int quantity = 100 * (1 + index % 7);
    const int filled = index % 3 == 0 ? quantity : 0;
    const double price = symbol.price + (index % 11) * 0.01;
    // Doubled braces are literal JSON braces for fmt, and the arguments fill the placeholders
    // strictly in order. The averagePrice argument is itself formatted, so a working order carries
    // the quoted string "NaN" where a filled one carries a number.
    return fmt::format(
        R"({{"account":"default:ACC-100{}","orderId":{},"orderCode":"gwt-uid-{}-{}","version":{},)"
        R"("type":"LIMIT","instrument":"{}","status":"{}","finalStatus":{},"side":"{}","tif":"DAY",)"
        R"("legs":[{{"instrument":"{}","positionEffect":"OPENING","price":{},"legRatio":1,"quantity":{},)"
        R"("filledQuantity":{},"remainingQuantity":{},"averagePrice":{}}}],)"
        R"("issueTime":"2024-03-01T14:30:{:02}.000Z","transactionTime":"2024-03-01T14:31:{:02}.250Z",)"
        R"("orderChainId":{},"quantity":{},"limitPrice":{},"filledQuantity":{},"remainingQuantity":{},)"
        R"("timeInForce":"DAY","instruments":{{"{}":{{"id":{},"symbol":"{}","description":"{}","type":"STOCK",)"
        R"("currency":"USD","precision":2,"lotSize":1,"quantityIncrement":1,"priceIncrement":0.01,"open":true}}}},)"
        R"("createdTime":{},"modifiedTime":{}}})",
        index % 3, order_id, 17 + index % 5, index, 1 + index % 4, symbol.name,
        filled == quantity ? "COMPLETED" : "WORKING", filled == quantity ? "true" : "false", side, symbol.name,
        price, quantity, filled, quantity - filled, filled == quantity ? fmt::format("{}", price) : "\"NaN\"",
        index % 60, index % 60, order_id, quantity, price, filled, quantity - filled, symbol.name, symbol.id,
        symbol.name, symbol.description, created, created + 1'250);
}

// The body is built on the first call only, as a function-local static, so every benchmark reads
// the same 500-order array and building it is never timed.
const std::string& orders_body() {
    static const std::string body = [] {
        std::string text = "[";
        for (int i = 0; i < 500; ++i) {
            if (i > 0) text += ',';
            text += order_text(i);
        }
        return text + "]";
    }();
    return body;
}

// Times the strict parse followed by reading the parsed value as order records. A failed parse, or
// any count other than 500, stops the benchmark with an error, so a body the reader rejects cannot
// pass as a fast run.
void BM_StrictParseAndReadOrders(benchmark::State& state) {
    const std::string& body = orders_body();
    for (auto _ : state) {
        auto parsed = kelvaro::model::parse_json_strict(body);
        if (!parsed) {
            state.SkipWithError(parsed.error().text().c_str());
            return;
        }
        auto orders = kelvaro::model::orders_from_json(*parsed);
        if (!orders || orders->size() != 500) {
            state.SkipWithError("the body did not read as 500 orders");
            return;
        }
        benchmark::DoNotOptimize(orders);
    }
    // Iterations times body size lets all three benchmarks report throughput over the same text,
    // so their rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_StrictParseAndReadOrders)->Unit(benchmark::kMicrosecond);

// Runs the same parse without the record reading; its gap to the combined benchmark is the cost of
// orders_from_json.
void BM_StrictParseOnly(benchmark::State& state) {
    const std::string& body = orders_body();
    for (auto _ : state) {
        auto parsed = kelvaro::model::parse_json_strict(body);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_StrictParseOnly)->Unit(benchmark::kMicrosecond);

// Baseline: the JSON library's own parse of the same body, with no check of the result.
void BM_LibraryParse(benchmark::State& state) {
    const std::string& body = orders_body();
    for (auto _ : state) {
        auto parsed = nlohmann::json::parse(body);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_LibraryParse)->Unit(benchmark::kMicrosecond);

}  // namespace
