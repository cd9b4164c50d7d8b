#pragma once
// The clock that stamps short-locate requests which arrive without a usable
// creation time. Decoding takes it as a plain function pointer so tests can
// pin the time:
//
//     auto frame = parse_atmosphere_frame(text, [] { return std::int64_t{1'700'000'000'000}; });

#include <cstdint>
#include <string>

namespace kelvaro::dxtrade {

// Milliseconds since the Unix epoch, now.
using UtcNowMs = std::int64_t (*)();

std::int64_t system_utc_now_ms();

// The current time as "%Y-%m-%dT%H:%M:%SZ".
std::string utc_now_text(UtcNowMs now);

}  // namespace kelvaro::dxtrade
