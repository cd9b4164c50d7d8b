/*
 * Derives missing order fields from the order itself and the account text, with no lookups;
 * complete_orders applies the same rules to each order of a list in place.
 */
#include "dxtrade/push/order_completion.hpp"

#include <nlohmann/json.hpp>

#include "model/time_text.hpp"

namespace kelvaro::dxtrade {
namespace {

// The first key of the per-order instrument map; object keys are kept sorted
// byte by byte, so that is the one that sorts first.
std::optional<std::string> first_instrument_key(const std::optional<model::JsonValue>& instruments) {
    if (!instruments) return std::nullopt;
    // get_ptr gives null when the value is not an object, so arrays, strings or null yield no
    // instrument.
    const auto* members = instruments->get().get_ptr<const nlohmann::json::object_t*>();
    if (members == nullptr || members->empty()) return std::nullopt;
    return members->begin()->first;
}

}  // namespace

void complete_order(model::Order& order, std::string_view account_text) {
    // An empty account text never sets the account, which then stays absent.
    if (!order.account && !account_text.empty()) order.account = std::string(account_text);
    if (!order.instrument) order.instrument = first_instrument_key(order.instruments);
    if (!order.side && order.quantity) order.side = *order.quantity >= 0.0 ? "BUY" : "SELL";
    if (!order.tif) order.tif = order.timeInForce;
    if (!order.issueTime && order.createdTime) order.issueTime = model::epoch_ms_to_iso(*order.createdTime);
    if (!order.transactionTime) {
        // lastFillTime wins even when modifiedTime is later; with neither present transactionTime
        // stays absent.
        if (const auto changed = order.lastFillTime ? order.lastFillTime : order.modifiedTime) {
            order.transactionTime = model::epoch_ms_to_iso(*changed);
        }
    }
}

void complete_orders(std::vector<model::Order>& orders, std::string_view account_text) {
    for (model::Order& order : orders) complete_order(order, account_text);
}

}  // namespace kelvaro::dxtrade
