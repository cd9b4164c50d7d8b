#pragma once
// The wall clock in whole microseconds since the epoch. The simulator stamps
// its record entries on the same clock ("timeUs"), so a time taken here and
// a simulator's receive time can be subtracted.

#include <time.h>

#include <cstdint>

namespace kelvaro::bench {

inline std::int64_t realtime_us() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1'000;
}

}  // namespace kelvaro::bench
