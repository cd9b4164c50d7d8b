#pragma once
// The broker's answer to an order, cut to what a trader reads at a glance.

#include <string>
#include <string_view>

namespace kelvaro::model {

// A JSON answer with an order id ({"orderId":5401,"status":"WORKING",...})
// becomes "order 5401 WORKING" (with " — " and the reject reason when there is
// one); any other answer is kept, cut to 60 characters. The full answer
// belongs in the message log.
std::string order_answer_summary(std::string_view answer);

}  // namespace kelvaro::model
