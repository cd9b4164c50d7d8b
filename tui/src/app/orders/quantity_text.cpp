/*
 * Formats a quantity at four decimals, then trims it to its shortest text.
 */
#include "app/orders/quantity_text.hpp"

#include <cmath>

#include <fmt/format.h>

namespace kelvaro::app {

std::string compact_quantity(double value) {
    if (!std::isfinite(value)) return "?";
    std::string text = fmt::format("{:.4f}", value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.ends_with('.')) text.pop_back();
    // A value such as -0.00001 prints as "-0.0000", which the trimming leaves as "-0".
    if (text == "-0") return "0";
    return text;
}

}  // namespace kelvaro::app
