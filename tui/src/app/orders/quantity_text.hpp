#pragma once
// Quantities as the tables and the bulk-action texts show them.

#include <string>

namespace kelvaro::app {

// Whole numbers without decimals ("40", "-5"), others with up to four
// decimals and no trailing zeros ("0.5", "1.25"); "?" for a value that is
// not finite.
std::string compact_quantity(double value);

}  // namespace kelvaro::app
