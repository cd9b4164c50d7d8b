#pragma once
// Short locates (issue, accept, decline) and the order history request of a
// DXtrade session. Their trace lines go to the debug log's unconditional
// write; the answers' cookies are merged into the shared jar.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dxtrade/push/session_refresh.hpp"
#include "dxtrade/rest_answers.hpp"
#include "dxtrade/trading.hpp"
#include "net/http_types.hpp"

namespace kelvaro::dxtrade {

enum class LocateStep { Issue, Accept, Decline };

// The body of a failed request: for an error answer its cookies are merged
// and its body returned (and logged); for any other failure, empty text.
std::string extract_error_body(const net::HttpFailure& failure, SharedCookieJar& jar);
// "[sls] Cookie keys: {} (len={})" for the jar's header string.
void log_cookie_keys(const CookieJar& jar);

// Posts one short-locate request to `url` (built by the caller with
// percent-encoded values).
model::Result<void> post_short_locate(const TradingContext& session, SharedCookieJar& jar, LocateStep step,
                                      const std::string& url);

model::Result<void> request_short_locate(const TradingContext& session, SharedCookieJar& jar, std::string_view symbol,
                                         std::int64_t quantity);
model::Result<void> accept_short_locate(const TradingContext& session, SharedCookieJar& jar, std::string_view id);
model::Result<void> decline_short_locate(const TradingContext& session, SharedCookieJar& jar, std::string_view id);

// POSTs the history request; never fails.
void request_order_history(const TradingContext& session, std::int64_t from_ms, std::int64_t to_ms);

}  // namespace kelvaro::dxtrade
