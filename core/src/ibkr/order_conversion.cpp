/*
 * Translates TWS open-order and order-status reports into model::Order records. order_from_ibkr
 * maps the order type and time in force to the program's words and normalizes the status, letting
 * a status report, when given, replace the open order's status and supply the fill figures.
 */
#include "ibkr/order_conversion.hpp"

#include <cctype>

#include "model/order_status.hpp"

namespace kelvaro::ibkr {
namespace {

// Unlisted type codes pass through unchanged, so "TRAIL" stays "TRAIL".
std::string order_type_text(const std::string& type) {
    if (type == "MKT") return "MARKET";
    if (type == "LMT") return "LIMIT";
    if (type == "STP") return "STOP";
    if (type == "STP LMT") return "STOP_LIMIT";
    return type;
}

// Any other time in force, an empty one included, becomes DAY.
std::string time_in_force_text(const std::string& tif) {
    if (tif == "GTC" || tif == "IOC" || tif == "GTD") return tif;
    return "DAY";
}

}  // namespace

// Unmatched texts are only upper-cased, e.g. "PendingCancel" becomes "PENDINGCANCEL".
std::string normalize_order_status(std::string_view status) {
    if (status == "ApiPending" || status == "PendingSubmit" || status == "PreSubmitted") return "PENDING";
    if (status == "Submitted") return "WORKING";
    if (status == "Filled") return "FILLED";
    if (status == "Cancelled" || status == "ApiCancelled") return "CANCELLED";
    if (status == "Inactive") return "REJECTED";
    if (status == kUnknownOrderStatus) return std::string(model::kOrderStatusUnknown);
    std::string upper(status);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

model::Order order_from_ibkr(const tws::OpenOrder& report, const tws::OrderStatus* status) {
    const std::string id = std::to_string(report.order_id);
    const std::string tif = time_in_force_text(report.tif);
    model::Order order;
    order.account = report.account;
    order.orderId = id;
    order.orderChainId = id;
    order.type = order_type_text(report.order_type);
    order.instrument = report.symbol;
    order.status = normalize_order_status(status != nullptr ? status->status : report.status);
    // Any action other than exactly "BUY", empty included, becomes SELL.
    order.side = report.action == "BUY" ? "BUY" : "SELL";
    order.tif = tif;
    order.timeInForce = tif;
    order.quantity = report.total_quantity;
    order.limitPrice = report.lmt_price;
    if (status != nullptr) {
        order.filledQuantity = status->filled;
        order.remainingQuantity = status->remaining;
        // A zero or negative average price leaves averagePrice unset.
        if (status->avg_fill_price && *status->avg_fill_price > 0) order.averagePrice = status->avg_fill_price;
    }
    return order;
}

}  // namespace kelvaro::ibkr
