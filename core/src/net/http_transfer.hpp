#pragma once
// One request on one easy handle: sets every option afresh, feeds the body,
// collects status, headers and body, and turns the outcome into a response
// or a failure.

#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "net/curl_handles.hpp"
#include "net/http_types.hpp"

namespace kelvaro::net {

// What every transfer of one client shares.
struct TransferSettings {
    const HttpClientOptions& options;
    CURLSH* share;  // may be null
};

class HttpTransfer {
public:
    HttpTransfer(const HttpRequest& request, const TransferSettings& settings);
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Runs the request on `easy` (reset first; its connections stay).
    std::expected<HttpResponse, HttpFailure> perform(CURL* easy);

private:
    bool build_header_list();
    void apply_options(CURL* easy);
    void apply_method(CURL* easy);
    HttpFailure transport_failure(CURLcode code) const;
    std::expected<HttpResponse, HttpFailure> finish(CURL* easy);
    void take_header_line(std::string_view line);

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* self);
    static int on_seek(void* self, curl_off_t offset, int origin);
    static int on_prereq(void* self, char* remote_ip, char* local_ip, int remote_port, int local_port);

    const HttpRequest& request_;
    const TransferSettings& settings_;
    HeaderList header_list_;
    std::string_view body_left_;
    std::array<char, CURL_ERROR_SIZE> error_text_{};
    HttpResponse response_;
    std::string reason_;
    int requests_sent_ = 0;
    bool answer_started_ = false;
    bool resend_refused_ = false;
    bool body_too_large_ = false;
};

}  // namespace kelvaro::net
