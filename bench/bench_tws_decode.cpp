// Decoding one openOrder of a plain stock order (133 fields at server
// version 193) from its frame payload; target: at most 5 microseconds.

#include <string>

#include <benchmark/benchmark.h>

#include "tws/decode.hpp"

namespace {

// The payload is written with '|' for each field separator, and the separators become NUL bytes at
// the end. A literal with embedded NULs would be cut short when it becomes a std::string.
std::string plain_open_order_payload() {
    std::string bars =
        "5|1001|265598|AAPL|STK||0.0|||SMART|USD|AAPL|NMS|BUY|100|LMT|10.5|0.0|DAY||DU1234567||0||2001|1234567890123|"
        "0|0|0.0|||||||||||0||-1|0||||||2147483647|0|0|0||3|0|0||0|0||0|||0|0||||||0|0|0|||||0||IB|0|0||0|0|"
        "PreSubmitted|";
    for (int i = 0; i < 12; ++i) bars += "1.7976931348623157E308|";
    bars += "||0|0|0|None|";
    for (int i = 0; i < 6; ++i) bars += "1.7976931348623157E308|";
    bars +=
        "0||||1.7976931348623157E308|1|0|0|0|2147483647|2147483647|0|2147483647|2147483647|1.7976931348623157E308|"
        "1.7976931348623157E308|1.7976931348623157E308||0||0||2147483647|";
    for (char& c : bars) {
        if (c == '|') c = '\0';
    }
    return bars;
}

// The payload is built once, and each iteration decodes it at server version 193. Anything but an
// OpenOrder ends the loop with an error, so a failing decode is never timed as a fast one.
void BM_DecodeOpenOrder(benchmark::State& state) {
    const std::string payload = plain_open_order_payload();
    for (auto _ : state) {
        auto message = kelvaro::tws::decode_message(payload, 193);
        if (!message || !std::holds_alternative<kelvaro::tws::OpenOrder>(*message)) {
            state.SkipWithError("the openOrder sample did not decode");
            break;
        }
        benchmark::DoNotOptimize(message);
    }
}
BENCHMARK(BM_DecodeOpenOrder);

}  // namespace

// The market-data messages that arrive by the thousand: each must decode in
// at most 1 microsecond.
namespace {

// Takes the text by value so it can be changed in place and returned; the market-data benchmarks
// below use it.
std::string nul_separated(std::string bars) {
    for (char& c : bars) {
        if (c == '|') c = '\0';
    }
    return bars;
}

// Shared loop of the market-data benchmarks. Message is the variant alternative the sample must
// decode to; any other result stops the benchmark with an error.
template <class Message>
void decode_market_message(benchmark::State& state, const char* bars) {
    const std::string payload = nul_separated(bars);
    for (auto _ : state) {
        auto message = kelvaro::tws::decode_message(payload, 193);
        if (!message || !std::holds_alternative<Message>(*message)) {
            state.SkipWithError("the sample did not decode");
            break;
        }
        benchmark::DoNotOptimize(message);
    }
}

void BM_DecodeTickPrice(benchmark::State& state) {
    // Each sample is a fixed field list, separated by '|' until nul_separated turns it into the
    // wire form.
    decode_market_message<kelvaro::tws::TickPrice>(state, "1|6|5001|1|150.25|300|1|");
}
void BM_DecodeTickSize(benchmark::State& state) {
    decode_market_message<kelvaro::tws::TickSize>(state, "2|6|5001|0|300|");
}
void BM_DecodeMarketDepthL2(benchmark::State& state) {
    decode_market_message<kelvaro::tws::MarketDepth>(state, "13|1|6001|0|NSDQ|1|1|150.25|400|1|");
}
void BM_DecodeTickByTick(benchmark::State& state) {
    decode_market_message<kelvaro::tws::TickByTick>(state, "99|7002|2|1736951402|150.26|0.5|2|FINRA|I|");
}
BENCHMARK(BM_DecodeTickPrice);
BENCHMARK(BM_DecodeTickSize);
BENCHMARK(BM_DecodeMarketDepthL2);
BENCHMARK(BM_DecodeTickByTick);

}  // namespace
