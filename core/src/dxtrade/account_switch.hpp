#pragma once
// The account switch request of a DXtrade session. A refused switch (any
// non-2xx answer) is reported on standard error and fails like a transport
// failure: the session stays on its old account.

#include <string_view>

#include "dxtrade/cookie_jar.hpp"
#include "model/error.hpp"
#include "net/http_client.hpp"

namespace kelvaro::dxtrade {

// POST {base}/api/accounts/switch?accountId={id} with the switch headers
// built from `jar`, whose cookies are merged from the answer. The account id
// is percent-encoded so that it cannot add query parameters.
model::Result<void> switch_account(const net::HttpClient& client, std::string_view base_url,
                                   std::string_view csrf_token, std::string_view account_id, CookieJar& jar);

}  // namespace kelvaro::dxtrade
