#include "model/records.hpp"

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
    return side ? side : quote.last;
}

std::string position_code(const Position& position) {
    if (position.uid) return *position.uid;
    if (position.positionKey && position.positionKey->positionCode) return *position.positionKey->positionCode;
    return {};
}

}  // namespace kelvaro::model
