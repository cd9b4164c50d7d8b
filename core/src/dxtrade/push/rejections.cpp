#include "dxtrade/push/rejections.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "model/json_rules.hpp"
#include "model/text.hpp"
#include "model/trace.hpp"

namespace kelvaro::dxtrade {
namespace {

using nlohmann::json;

bool member_is_text(const json& object, std::string_view key, std::string_view expected) {
    const json* member = model::present_member(object, key);
    return member != nullptr && member->is_string() && member->get_ref<const std::string&>() == expected;
}

// The member's text, or empty text when it is absent or not a string.
std::string text_or_empty(const json& object, std::string_view key) {
    const json* member = model::present_member(object, key);
    if (member == nullptr || !member->is_string()) return {};
    return member->get_ref<const std::string&>();
}

std::optional<OrderRejection> rejection_of(const json& message) {
    if (!member_is_text(message, "messageCategory", "TRADE_LOG")) return std::nullopt;
    const json* parameters = model::present_member(message, "parametersTO");
    if (parameters == nullptr || !member_is_text(*parameters, "orderStatus", "REJECTED")) return std::nullopt;
    OrderRejection rejection;
    // The reason is shown and logged, never read: its first 500 bytes are kept.
    rejection.reason = model::answer_excerpt(text_or_empty(*parameters, "rejectReason"));
    if (rejection.reason.empty()) return std::nullopt;
    rejection.symbol = text_or_empty(*parameters, "symbol");
    // The order key when the entry has one, else the order code.
    const bool has_key = model::present_member(*parameters, "orderKey") != nullptr;
    rejection.code = text_or_empty(*parameters, has_key ? "orderKey" : "orderCode");
    return rejection;
}

}  // namespace

std::vector<OrderRejection> order_rejections_from_json(const json& body) {
    std::vector<OrderRejection> rejections;
    if (!body.is_array()) return rejections;
    for (const json& message : body) {
        auto rejection = rejection_of(message);
        if (!rejection) continue;
        model::write_trace_line(
            fmt::format("[ws] ORDER REJECTED: symbol={} reason={}", rejection->symbol, rejection->reason));
        rejections.push_back(std::move(*rejection));
    }
    return rejections;
}

}  // namespace kelvaro::dxtrade
