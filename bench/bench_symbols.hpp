#pragma once
// The instruments the benchmarks' synthetic orders and quotes are made of.

#include <array>
#include <cstddef>

namespace kelvaro::bench {

struct Symbol {
    const char* name;
    int id;
    const char* description;
    double price;
};

inline constexpr std::array<Symbol, 5> kSymbols{{
    {"AAPL", 3001, "Apple Inc.", 187.52},
    {"MSFT", 3002, "Microsoft Corporation", 415.1},
    {"TSLA", 3003, "Tesla, Inc.", 201.37},
    {"NVDA", 3004, "NVIDIA Corporation", 875.28},
    {"SPY", 3005, "SPDR S&P 500 ETF Trust", 512.04},
}};

inline const Symbol& symbol_at(int index) { return kSymbols[static_cast<std::size_t>(index) % kSymbols.size()]; }

}  // namespace kelvaro::bench
