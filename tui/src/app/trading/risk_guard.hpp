#pragma once
// The fat-finger guard ([risk] in the configuration): an order above the
// largest quantity, above the largest value, or priced too far from the
// quote is refused with a text that names the limit. A hotkey order is never
// sent past a limit; the order form sends it only after a second Enter
// within 3 s on the same order.

#include <optional>
#include <string>

#include "config/config.hpp"
#include "model/state.hpp"

namespace kelvaro::app {

// The first limit the order breaks, as the text that names it; nullopt when
// it keeps every limit that is set. `limit_price` absent: a market order,
// valued at the quote. The price distance is measured from the ask (buy) or
// the bid (sell), and only when the symbol has a quote.
std::optional<std::string> risk_refusal(const config::RiskConfig& risk, const model::AppState& state,
                                        const std::string& symbol, bool buy, double quantity,
                                        std::optional<double> limit_price);

}  // namespace kelvaro::app
