#pragma once
#include <cstdint>
#include <string>

namespace kelvaro::model {

// UTC time of the given epoch milliseconds as "%Y-%m-%dT%H:%M:%SZ" (the
// fraction of the second dropped); empty text outside the calendar range.
std::string epoch_ms_to_iso(std::int64_t epoch_ms);

}  // namespace kelvaro::model
