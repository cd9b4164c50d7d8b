#pragma once
// Owners for libcurl's handles: easy handles, header lists and the share
// handle that lets the easy handles of one client reuse DNS answers and TLS
// sessions. Connections are not shared: libcurl 7.88 cannot share its
// connection cache between threads that transfer at the same time, so each
// easy handle keeps its own.

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

namespace kelvaro::net {

struct EasyHandleDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

struct HeaderListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Initialises libcurl for the process, once; later calls return the first result.
bool curl_ready();

class CurlShare {
public:
    CurlShare();
    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;
    ~CurlShare();

    // Null when libcurl could not create the share handle; transfers then
    // simply keep their DNS and TLS caches to themselves.
    CURLSH* get() const { return handle_; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);

    CURLSH* handle_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

}  // namespace kelvaro::net
