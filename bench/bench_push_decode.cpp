// Decoding push frames end to end: splitting the Atmosphere frame, reading
// the envelope and its body, completing the records and turning the message
// into broker events.

#include <array>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dxtrade/push/events.hpp"
#include "dxtrade/push/frame.hpp"
#include "model/state.hpp"
#include "bench_symbols.hpp"

namespace {

using kelvaro::dxtrade::into_broker_events;
using kelvaro::dxtrade::parse_atmosphere_frame;

// Sent as the first length-prefixed part of the ORDERS frame.
constexpr const char* kTrackingId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// One order as the platform pushes it: no side, tif or times as text, so the
// completion rules have work to do.
std::string pushed_order(int index) {
    const kelvaro::bench::Symbol& symbol = kelvaro::bench::symbol_at(index);
    // Creation times step 1250 ms per order.
    const long long order_id = 410'000'000LL + index;
    const long long created = 1'709'303'400'000LL + index * 1'250LL;
    // The sign alternates by parity and the size runs from 100 to 700. For example, index 3 gives
    // -100 * 4 = -400.
    const int quantity = (index % 2 == 0 ? 100 : -100) * (1 + index % 7);
    const bool filled = index % 3 == 0;
    const double price = symbol.price + (index % 11) * 0.01;
    // The doubled braces are literal braces for fmt. Working orders carry "NaN" as a quoted string
    // for averagePrice and null for lastFillTime; filled ones carry numbers.
    return fmt::format(
        R"({{"orderId":{},"orderCode":"gwt-uid-{}-{}","version":{},"clientOrderId":"c-{}","actionCode":"NEW",)"
        R"("legCount":1,"type":"LIMIT","status":"{}","finalStatus":{},)"
        R"("legs":[{{"instrument":"{}","positionEffect":"OPENING","price":{},"legRatio":1,"quantity":{},)"
        R"("filledQuantity":{},"remainingQuantity":{},"averagePrice":{}}}],)"
        R"("orderChainId":{},"quantity":{},"limitPrice":{},"averagePrice":{},"filledQuantity":{},)"
        R"("remainingQuantity":{},"timeInForce":"DAY","instruments":{{"{}":{{"id":{},"symbol":"{}",)"
        R"("description":"{}","type":"STOCK","currency":"USD","precision":2,"lotSize":1,"open":true}}}},)"
        R"("createdTime":{},"modifiedTime":{},"lastFillTime":{}}})",
        order_id, 17 + index % 5, index, 1 + index % 4, index, filled ? "COMPLETED" : "WORKING",
        filled ? "true" : "false", symbol.name, price, quantity, filled ? quantity : 0, filled ? 0 : quantity,
        filled ? fmt::format("{}", price) : "\"NaN\"", order_id, quantity, price,
        filled ? fmt::format("{}", price) : "\"NaN\"", filled ? quantity : 0, filled ? 0 : quantity, symbol.name,
        symbol.id, symbol.name, symbol.description, created, created + 1'250,
        filled ? std::to_string(created + 2'000) : "null");
}

// Length prefix and text, so "ab" becomes "2|ab". The length counts bytes.
std::string framed(const std::string& text) { return fmt::format("{}|{}", text.size(), text); }

std::string orders_frame(int count) {
    std::string body = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) body += ',';
        body += pushed_order(i);
    }
    body += "]";
    // The tracking-id part and the message part are joined by "|".
    return framed(kTrackingId) + "|" +
           framed(R"({"type":"ORDERS","accountId":"default:ACC-1001","body":)" + body + "}");
}

std::string quote_frame() {
    return framed(R"({"type":"QUOTE","body":[)"
                  R"({"symbol":"AAPL","bid":187.51,"ask":187.53,"markPrice":187.52,"date":1709303400123},)"
                  R"({"symbol":"MSFT","bid":415.08,"ask":415.12,"markPrice":415.1,"date":1709303400125},)"
                  R"({"symbol":"TSLA","bid":201.35,"ask":201.39,"markPrice":201.37,"date":1709303400131}]})");
}

// A QUOTE burst: `count` quotes over the symbols, as one length-prefixed message.
std::string quote_burst(int count) {
    std::string body = "[";
    for (int i = 0; i < count; ++i) {
        const kelvaro::bench::Symbol& symbol = kelvaro::bench::symbol_at(i);
        const double mid = symbol.price + (i % 13) * 0.01;
        if (i > 0) body += ',';
        // The suffix i / 5 is appended to the symbol name; bid and ask sit 0.01 either side of the
        // mark.
        body += fmt::format(R"({{"symbol":"{}{}","bid":{},"ask":{},"markPrice":{},"date":{}}})", symbol.name, i / 5,
                            mid - 0.01, mid + 0.01, mid, 1'709'303'400'000LL + i);
    }
    body += "]";
    // Unlike orders_frame, there is no tracking-id part.
    return framed(R"({"type":"QUOTE","body":)" + body + "}");
}

// The whole push pipeline as the stream thread and the front end run it:
// split, decode, translate, apply to the state.
void push_pipeline(benchmark::State& state, const std::string& frame, std::size_t expected_events) {
    // Lives across iterations, so after the first pass every apply updates entries that already
    // exist.
    kelvaro::model::AppState app_state;
    for (auto _ : state) {
        auto decoded = parse_atmosphere_frame(frame);
        std::size_t events = 0;
        for (auto& message : decoded.messages) {
            for (auto& event : into_broker_events(std::move(message))) {
                ++events;
                app_state.apply(std::move(event));
            }
        }
        // One ORDERS message yields one event for the whole list, and a QUOTE burst one event per
        // quote; any other count skips the benchmark.
        if (events != expected_events) {
            state.SkipWithError("the frame did not decode into the expected events");
            return;
        }
    }
    // Counts the whole frame's bytes, the same measure bare_parse reports, so their rates compare
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

// The reference: a bare parse of the same JSON bytes, without the framing.
void bare_parse(benchmark::State& state, const std::string& frame) {
    // Keeps everything after the last "|" that is followed by "{". For example, "12|{...}" becomes
    // "{...}". The tracking-id part contains no "{", so this finds the message part.
    const std::string json = frame.substr(frame.rfind("|{") + 1);
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(json));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

void BM_PipelineQuoteBurst50(benchmark::State& state) { push_pipeline(state, quote_burst(50), 50); }
BENCHMARK(BM_PipelineQuoteBurst50)->Unit(benchmark::kMicrosecond);

void BM_BareParseQuoteBurst50(benchmark::State& state) { bare_parse(state, quote_burst(50)); }
BENCHMARK(BM_BareParseQuoteBurst50)->Unit(benchmark::kMicrosecond);

void BM_PipelineOrders200(benchmark::State& state) { push_pipeline(state, orders_frame(200), 1); }
BENCHMARK(BM_PipelineOrders200)->Unit(benchmark::kMicrosecond);

void BM_BareParseOrders200(benchmark::State& state) { bare_parse(state, orders_frame(200)); }
BENCHMARK(BM_BareParseOrders200)->Unit(benchmark::kMicrosecond);

// Like push_pipeline but without applying the events to a state, so the difference is the cost of
// apply.
void decode_frame(benchmark::State& state, const std::string& frame, std::size_t expected_events) {
    for (auto _ : state) {
        auto decoded = parse_atmosphere_frame(frame);
        std::size_t events = 0;
        for (auto& message : decoded.messages) {
            auto converted = into_broker_events(std::move(message));
            events += converted.size();
            benchmark::DoNotOptimize(converted);
        }
        if (events != expected_events) {
            state.SkipWithError("the frame did not decode into the expected events");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

void BM_PushOrdersFrame200(benchmark::State& state) {
    // The frame is built once and reused by every run of the benchmark.
    static const std::string frame = orders_frame(200);
    decode_frame(state, frame, 1);
}
BENCHMARK(BM_PushOrdersFrame200)->Unit(benchmark::kMicrosecond);

void BM_PushQuoteFrame3(benchmark::State& state) {
    static const std::string frame = quote_frame();
    decode_frame(state, frame, 3);
}
BENCHMARK(BM_PushQuoteFrame3);

}  // namespace
