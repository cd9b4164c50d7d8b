#pragma once
// Order status texts that are not a broker's own.

#include <string_view>

namespace kelvaro::model {

// An order the program last knew as working, which the broker no longer
// lists as working and whose end it could not learn (no fill, no
// cancellation on record). It is not live: nothing says it still works.
inline constexpr std::string_view kOrderStatusUnknown = "UNKNOWN";

}  // namespace kelvaro::model
