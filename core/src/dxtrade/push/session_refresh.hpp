#pragma once
// Keeps the DXtrade HTTP session alive from the push stream thread: one GET
// of the user settings with the session headers, whose Set-Cookie answers
// are merged into the shared cookie jar.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dxtrade/cookie_jar.hpp"

namespace kelvaro::dxtrade {

// A cookie jar shared by the handle and the stream thread.
struct SharedCookieJar {
    std::mutex mutex;
    CookieJar jar;
};

// The current account shared with the handle (not read by the refresh).
struct SharedAccount {
    std::mutex mutex;
    std::optional<std::string> account_id;
};

struct SessionRefresher {
    std::string base_url;  // without trailing "/"
    std::string csrf_token;
    std::string tracking_id;
    std::shared_ptr<SharedCookieJar> cookie_jar;
    std::shared_ptr<SharedAccount> current_account;
    // Overall limit of the refresh request.
    std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

inline constexpr std::string_view BROWSER_USER_AGENT =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36";

// Performs one refresh and writes its outcome with log_always. Never fails:
// a failed refresh leaves the stream as it is.
void refresh_session(const SessionRefresher& refresher);

}  // namespace kelvaro::dxtrade
