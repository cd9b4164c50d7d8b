#pragma once
// Fills the fields of pushed orders that the platform leaves out, from the
// order's other fields and the message's account text. Only absent fields
// are filled.

#include <string_view>
#include <vector>

#include "model/records.hpp"

namespace kelvaro::dxtrade {

// account <- account text (when not empty); instrument <- first key of the
// "instruments" object in byte order; side <- "BUY" for a quantity >= 0, else
// "SELL"; tif <- timeInForce; issueTime <- createdTime as ISO text;
// transactionTime <- lastFillTime, else modifiedTime, as ISO text.
void complete_order(model::Order& order, std::string_view account_text);
void complete_orders(std::vector<model::Order>& orders, std::string_view account_text);

}  // namespace kelvaro::dxtrade
