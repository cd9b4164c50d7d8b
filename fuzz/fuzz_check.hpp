#pragma once
// What the fuzz targets share: the input as text, and a check that stops the
// run (a crash the fuzzer reports and keeps) when a property of the parsers
// does not hold.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kelvaro::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Prints what failed and aborts. Kept in release builds: the fuzz build
// defines no NDEBUG, but a property check is not an assertion to compile out.
inline void check(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property violated: %s\n", property);
    std::abort();
}

}  // namespace kelvaro::fuzz
