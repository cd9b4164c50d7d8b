#pragma once
// What the fuzz targets share: the input as text, and a check that stops the
// run (a crash the fuzzer reports and keeps) when a property of the parsers
// does not hold.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sanitizer/common_interface_defs.h>

namespace kelvaro::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Reports what failed and aborts. The report goes where the sanitizers
// write theirs, which stays open when the runs close the target's stderr.
inline void check(bool holds, const char* property) {
    if (holds) return;
    __sanitizer_report_error_summary((std::string("property violated: ") + property).c_str());
    std::abort();
}

}  // namespace kelvaro::fuzz
