/*
 * Declares the broker handle over one logged-in session. The strings and the default route are
 * fixed at construction, and the HTTP client is owned here. The cookie jar and current account are
 * shared holders whose contents change under their own mutexes. Every override is const and builds
 * its headers from the jar again on each call.
 */
#pragma once
// The DXtrade implementation of the broker handle: REST requests with the
// session headers, over the client and cookie jar of the logged-in session.

#include <memory>
#include <optional>
#include <string>

#include "dxtrade/push/session_refresh.hpp"
#include "dxtrade/trading.hpp"
#include "model/broker.hpp"
#include "net/http_client.hpp"

namespace kelvaro::dxtrade {

// Final, so the broker's virtual calls cannot be overridden further.
class DxTradeHandle final : public model::BrokerHandle {
public:
    // http_client must not be null, because the methods dereference it without checking.
    DxTradeHandle(std::string base_url, std::string csrf_token, std::string tracking_id,
                  std::optional<std::string> default_stock_route, std::unique_ptr<net::HttpClient> http_client,
                  std::shared_ptr<SharedCookieJar> cookie_jar, std::shared_ptr<SharedAccount> current_account);

    model::Result<std::string> place_order(const model::KeyContext& key, const std::string& symbol, const std::string& side, double quantity,
                                           const std::string& order_type, std::optional<double> limit_price,
                                           std::optional<double> stop_price, const std::string& time_in_force,
                                           std::optional<std::string> position_effect,
                                           std::optional<std::string> instrument_id) const override;
    model::Result<std::string> cancel_order(const std::string& account_id,
                                            const std::string& order_chain_id) const override;
    model::Result<std::string> close_position(const model::KeyContext& key, const std::string& position_code,
                                              const std::string& symbol) const override;
    model::Result<std::vector<model::SymbolSuggest>> search_symbol(const std::string& query) const override;
    model::Result<model::Instrument> get_instrument_info(const std::string& symbol) const override;
    model::Result<void> switch_account(const std::string& account_id) const override;
    model::Result<void> subscribe_quotes(const std::vector<std::string>& symbols) const override;
    model::Result<void> subscribe_depth(const std::vector<std::string>& add,
                                        const std::vector<std::string>& remove) const override;
    model::Result<void> subscribe_timeandsale(const std::vector<std::string>& add,
                                              const std::vector<std::string>& remove) const override;
    // The name under which this broker identifies itself.
    std::string broker_name() const override { return "dxtrade"; }
    model::Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) const override;
    model::Result<void> request_short_locate(const std::string& symbol, std::int64_t quantity) const override;
    model::Result<void> accept_short_locate(const std::string& short_locate_order_id) const override;
    model::Result<void> decline_short_locate(const std::string& short_locate_order_id) const override;

    // The 16 session headers; the jar is locked only to read its cookies.
    std::vector<net::Header> auth_headers() const;

private:
    // The session values of one request: the current account copied under
    // its lock, the headers built afresh.
    TradingContext context() const;

    // Used as the prefix of every request URL, and as the Origin and Referer headers.
    std::string base_url_;
    // Sent as X-CSRF-Token and fixed for the session's lifetime.
    std::string csrf_token_;
    // Sent as X-Atmosphere-tracking-id and passed into each TradingContext.
    std::string tracking_id_;
    // Copied into every TradingContext, which may leave it empty.
    std::optional<std::string> default_stock_route_;
    // Owned by the handle; the const methods use it through a dereference.
    std::unique_ptr<net::HttpClient> http_client_;
    // Shared with the session refresher; its jar is read or changed only under the holder's mutex.
    std::shared_ptr<SharedCookieJar> cookie_jar_;
    // Shared as well; switch_account changes it under its mutex while the jar lock is held.
    std::shared_ptr<SharedAccount> current_account_;
};

}  // namespace kelvaro::dxtrade
