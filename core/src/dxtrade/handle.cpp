/*
 * Implements the broker handle by building a fresh TradingContext for each call and handing it to
 * the dxtrade request functions. The cookie jar and current account live in shared holders, each
 * with its own mutex, which the stream's refresher also uses. Locks here are held only long enough
 * to copy values in or out, so no request runs while this code holds a lock. When both locks are
 * taken, the jar's comes first.
 */
#include "dxtrade/handle.hpp"

#include "dxtrade/account_switch.hpp"
#include "dxtrade/header_sets.hpp"
#include "dxtrade/lookups.hpp"
#include "dxtrade/short_locates.hpp"

namespace kelvaro::dxtrade {

DxTradeHandle::DxTradeHandle(std::string base_url, std::string csrf_token, std::string tracking_id,
                             std::optional<std::string> default_stock_route,
                             std::unique_ptr<net::HttpClient> http_client, std::shared_ptr<SharedCookieJar> cookie_jar,
                             std::shared_ptr<SharedAccount> current_account)
    : base_url_(std::move(base_url)),
      csrf_token_(std::move(csrf_token)),
      tracking_id_(std::move(tracking_id)),
      default_stock_route_(std::move(default_stock_route)),
      http_client_(std::move(http_client)),
      cookie_jar_(std::move(cookie_jar)),
      current_account_(std::move(current_account)) {}

// The cookies are copied under the lock, and the headers are built after it is released.
std::vector<net::Header> DxTradeHandle::auth_headers() const {
    std::string cookies;
    {
        const std::lock_guard lock(cookie_jar_->mutex);
        cookies = cookie_jar_->jar.to_header_string();
    }
    return session_headers(base_url_, csrf_token_, tracking_id_, std::move(cookies));
}

// The account is copied and its lock released before auth_headers takes the jar lock, so the two
// locks never nest here.
TradingContext DxTradeHandle::context() const {
    std::optional<std::string> account;
    {
        const std::lock_guard lock(current_account_->mutex);
        account = current_account_->account_id;
    }
    return TradingContext{*http_client_, base_url_, tracking_id_, default_stock_route_, std::move(account),
                          auth_headers()};
}

model::Result<std::string> DxTradeHandle::place_order(const model::KeyContext& key, const std::string& symbol, const std::string& side,
                                                      double quantity, const std::string& order_type,
                                                      std::optional<double> limit_price,
                                                      std::optional<double> stop_price,
                                                      const std::string& time_in_force,
                                                      std::optional<std::string> position_effect,
                                                      std::optional<std::string> instrument_id) const {
    // The call's arguments are packed into an OrderRequest, and the key context is passed along
    // unchanged.
    return dxtrade::place_order(context(), OrderRequest{symbol, side, quantity, order_type, limit_price, stop_price,
                                                        time_in_force, std::move(position_effect),
                                                        std::move(instrument_id)},
                                key);
}

model::Result<std::string> DxTradeHandle::cancel_order(const std::string& account_id,
                                                       const std::string& order_chain_id) const {
    // The account named by the caller is used, not the current account held in the context.
    return dxtrade::cancel_order(context(), account_id, order_chain_id);
}

model::Result<std::string> DxTradeHandle::close_position(const model::KeyContext& key,
                                                         const std::string& position_code,
                                                         const std::string& symbol) const {
    return dxtrade::close_position(context(), key, position_code, symbol);
}

model::Result<std::vector<model::SymbolSuggest>> DxTradeHandle::search_symbol(const std::string& query) const {
    return dxtrade::search_symbol(context(), query);
}

model::Result<model::Instrument> DxTradeHandle::get_instrument_info(const std::string& symbol) const {
    return dxtrade::get_instrument_info(context(), symbol);
}

model::Result<void> DxTradeHandle::switch_account(const std::string& account_id) const {
    // No lock is held across the request: it runs on a copy of the jar, so
    // the stream thread's session refresh (and every other request) goes on
    // meanwhile. The cookies the answer set are merged afterwards, and the
    // account is replaced while the jar is held (jar, then account: the only
    // lock order).
    CookieJar before;
    {
        const std::lock_guard jar_lock(cookie_jar_->mutex);
        // This copy is the baseline that merge_changes later compares against.
        before = cookie_jar_->jar;
    }
    CookieJar after = before;
    // The request runs on `after` while no lock is held.
    const model::Result<void> switched =
        dxtrade::switch_account(*http_client_, base_url_, csrf_token_, account_id, after);
    const std::lock_guard jar_lock(cookie_jar_->mutex);
    // Changes are merged even when the switch failed, because switch_account also merges the
    // cookies of a refused answer.
    cookie_jar_->jar.merge_changes(before, after);
    // On failure the current account stays as it was.
    if (!switched) return switched;
    const std::lock_guard account_lock(current_account_->mutex);
    current_account_->account_id = account_id;
    return {};
}

model::Result<void> DxTradeHandle::subscribe_quotes(const std::vector<std::string>& symbols) const {
    // The subscribe functions return nothing, so this call always reports success, whatever the
    // server answered.
    dxtrade::subscribe_quotes(context(), symbols);
    return {};
}

model::Result<void> DxTradeHandle::subscribe_depth(const std::vector<std::string>& add,
                                                   const std::vector<std::string>& remove) const {
    dxtrade::subscribe_depth(context(), add, remove);
    return {};
}

model::Result<void> DxTradeHandle::subscribe_timeandsale(const std::vector<std::string>& add,
                                                         const std::vector<std::string>& remove) const {
    dxtrade::subscribe_timeandsale(context(), add, remove);
    return {};
}

model::Result<void> DxTradeHandle::request_order_history(std::int64_t from_ms, std::int64_t to_ms) const {
    dxtrade::request_order_history(context(), from_ms, to_ms);
    return {};
}

model::Result<void> DxTradeHandle::request_short_locate(const std::string& symbol, std::int64_t quantity) const {
    // The short locate functions receive the shared jar holder itself rather than a copy.
    return dxtrade::request_short_locate(context(), *cookie_jar_, symbol, quantity);
}

model::Result<void> DxTradeHandle::accept_short_locate(const std::string& short_locate_order_id) const {
    return dxtrade::accept_short_locate(context(), *cookie_jar_, short_locate_order_id);
}

model::Result<void> DxTradeHandle::decline_short_locate(const std::string& short_locate_order_id) const {
    return dxtrade::decline_short_locate(context(), *cookie_jar_, short_locate_order_id);
}

}  // namespace kelvaro::dxtrade
