#pragma once
// Order rejections reported in a MESSAGE push: trade-log entries whose order
// status is "REJECTED" and that give a reason. Each one found is also written
// to standard error as "[ws] ORDER REJECTED: symbol={} reason={}".

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dxtrade/push/wire.hpp"

namespace kelvaro::dxtrade {

// The rejections in the body, in order; empty when the body is not an array
// or no element qualifies.
std::vector<OrderRejection> order_rejections_from_json(const nlohmann::json& body);

}  // namespace kelvaro::dxtrade
