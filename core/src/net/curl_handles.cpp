/*
 * Initialises libcurl once for the process and builds the share handle for DNS answers and TLS
 * sessions. libcurl calls the static lock and unlock with this object as user data, and one mutex
 * is kept for each lock data kind.
 */
#include "net/curl_handles.hpp"

namespace kelvaro::net {

bool curl_ready() {
    // The function-local static runs curl_global_init once, even under concurrent first calls, and
    // a failure stays cached.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

CurlShare::CurlShare() {
    // When global init or share init fails, handle_ stays null and transfers get no share.
    if (!curl_ready()) return;
    handle_ = curl_share_init();
    if (handle_ == nullptr) return;
    curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
    curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
    curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlShare::~CurlShare() {
    if (handle_ != nullptr) curl_share_cleanup(handle_);
}

void CurlShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    // Each lock data kind has its own mutex, so DNS and TLS session locks never wait on each
    // other.
    static_cast<CurlShare*>(self)->mutexes_.at(static_cast<std::size_t>(data)).lock();
}

void CurlShare::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlShare*>(self)->mutexes_.at(static_cast<std::size_t>(data)).unlock();
}

}  // namespace kelvaro::net
