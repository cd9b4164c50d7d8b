/*
 * Fallback bodies for the optional BrokerHandle operations, plus the shared key-context check and
 * the status names. Subscriptions, history requests and disconnect succeed without doing anything.
 * Position and order lookups return empty lists. The three short-locate calls fail with one
 * Http-kind error.
 */
#include "model/broker.hpp"


namespace kelvaro::model {

namespace {
Result<void> short_locate_not_supported() { return std::unexpected(Error::http("Short locate not supported")); }
}  // namespace

Error too_late_error() {
    return Error::refused("Not sent in time after the key \u2014 nothing sent");
}

Result<void> check_key_context(const KeyContext& key, std::string_view trading_account) {
    // An empty account id is refused even when the trading account is also empty, so a key context
    // whose account was never filled in cannot pass.
    if (key.account_id.empty() || key.account_id != trading_account)
        return std::unexpected(Error::refused(std::string(kAccountChanged)));
    // The default send_by is the clock's maximum, so a context without a deadline never expires
    // here. The account is checked first, so a changed account is reported even when the time is
    // also up.
    if (std::chrono::steady_clock::now() > key.send_by) return std::unexpected(too_late_error());
    return {};
}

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
    // Reached only for a value outside the five named enumerators.
    return "unknown";
}

}  // namespace kelvaro::model
