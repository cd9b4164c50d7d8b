/*
 * Turns an opened session into a BrokerSession. The cookie jar and current account move into
 * shared holders guarded by mutexes. The REST handle and the stream's session refresher both point
 * at these holders, so a cookie merged by one side is seen by the other.
 */
#include "dxtrade/connect.hpp"

#include "dxtrade/handle.hpp"
#include "dxtrade/push/streamer.hpp"

namespace kelvaro::dxtrade {

model::Result<model::BrokerSession> connect(const config::Config& config, const SessionTimings& timings,
                                            const model::ConnectProgress& progress) {
    auto opened = open_session(config, timings, progress);
    if (!opened) return std::unexpected(opened.error());
    auto jar = std::make_shared<SharedCookieJar>();
    jar->jar = std::move(opened->jar);
    auto account = std::make_shared<SharedAccount>();
    account->account_id = opened->current_account;

    // The refresher and the handle each copy the session strings. Only the client, connection,
    // notices and state are moved out of `opened`, each of them once.
    SessionRefresher refresher{.base_url = opened->base_url,
                               .csrf_token = opened->csrf_token,
                               .tracking_id = opened->tracking_id,
                               .cookie_jar = jar,
                               .current_account = account};
    auto handle = std::make_shared<const DxTradeHandle>(opened->base_url, opened->csrf_token, opened->tracking_id,
                                                        opened->default_stock_route, std::move(opened->http_client),
                                                        jar, account);
    auto streamer = std::make_unique<DxTradeStreamer>(std::move(opened->connection), std::move(refresher));
    // The notices collected while opening are passed to the streamer through send_first before the
    // session is returned.
    streamer->send_first(std::move(opened->notices));
    return model::BrokerSession{std::move(opened->state), std::move(handle), std::move(streamer)};
}

}  // namespace kelvaro::dxtrade
