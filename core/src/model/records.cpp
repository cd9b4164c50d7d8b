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

}  // namespace kelvaro::model
