#pragma once
// TWS order reports as broker-neutral orders.

#include <string>
#include <string_view>

#include "model/records.hpp"
#include "tws/messages.hpp"

namespace kelvaro::ibkr {

// The status given to an order whose end TWS could not tell (see
// order_settlement.hpp); it becomes model::kOrderStatusUnknown.
inline constexpr std::string_view kUnknownOrderStatus = "Unknown";

// TWS status texts in the program's upper-case vocabulary: PENDING, WORKING,
// FILLED, CANCELLED, REJECTED, UNKNOWN; any other text in upper case.
std::string normalize_order_status(std::string_view status);

// One open-order report, joined with the latest status report of the same
// order when there is one (its status, fill quantities and average price win).
model::Order order_from_ibkr(const tws::OpenOrder& report, const tws::OrderStatus* status = nullptr);

}  // namespace kelvaro::ibkr
