#include "model/records.hpp"

#include <cmath>

namespace kelvaro::model {

std::string_view display_name(ShortLocateStatus status) {
    switch (status) {
    case ShortLocateStatus::Pending: return "Pending";
    case ShortLocateStatus::Quoted: return "Quoted";
    case ShortLocateStatus::Accepted: return "Accepted";
    case ShortLocateStatus::Declined: return "Declined";
    case ShortLocateStatus::Expired: return "Expired";
    case ShortLocateStatus::Failed: return "Failed";
    }
    return {};  // only reachable through an invalid cast
}

std::optional<double> quote_price(const PriceQuote& quote, bool buy) {
    const std::optional<double> side = buy ? quote.ask : quote.bid;
    // A halted or one-sided market has no price on that side (IBKR sends -1).
    if (!side || !std::isfinite(*side) || *side <= 0.0) return std::nullopt;
    return side;
}

std::string position_code(const Position& position) {
    if (position.uid) return *position.uid;
    if (position.positionKey && position.positionKey->positionCode) return *position.positionKey->positionCode;
    return {};
}

}  // namespace kelvaro::model
