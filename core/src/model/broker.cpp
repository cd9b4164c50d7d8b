#include "model/broker.hpp"

namespace kelvaro::model {

namespace {
Result<void> short_locate_not_supported() { return std::unexpected(Error::http("Short locate not supported")); }
}  // namespace

Result<void> BrokerHandle::subscribe_quotes(const std::vector<std::string>&) const { return {}; }

Result<void> BrokerHandle::subscribe_depth(const std::vector<std::string>&, const std::vector<std::string>&) const {
    return {};
}

Result<void> BrokerHandle::subscribe_timeandsale(const std::vector<std::string>&,
                                                 const std::vector<std::string>&) const {
    return {};
}

Result<std::vector<Position>> BrokerHandle::get_positions() const { return std::vector<Position>{}; }

Result<std::vector<Order>> BrokerHandle::get_orders() const { return std::vector<Order>{}; }

Result<void> BrokerHandle::request_order_history(std::int64_t, std::int64_t) const { return {}; }

Result<void> BrokerHandle::request_short_locate(const std::string&, std::int64_t) const {
    return short_locate_not_supported();
}

Result<void> BrokerHandle::accept_short_locate(const std::string&) const { return short_locate_not_supported(); }

Result<void> BrokerHandle::decline_short_locate(const std::string&) const { return short_locate_not_supported(); }

Result<void> BrokerHandle::disconnect() const { return {}; }

std::string_view link_status_name(event::LinkStatus status) {
    switch (status) {
    case event::LinkStatus::Live: return "live";
    case event::LinkStatus::Stale: return "stale";
    case event::LinkStatus::Lost: return "lost";
    case event::LinkStatus::Reconnecting: return "reconnecting";
    case event::LinkStatus::Restored: return "restored";
    }
    return "unknown";
}

}  // namespace kelvaro::model
