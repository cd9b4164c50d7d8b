#include "net/http_transfer.hpp"

#include "model/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "net/header_check.hpp"

namespace kelvaro::net {

namespace {

using model::trim;

// Connections left idle longer than this are not reused (libcurl's default is 118 s).
constexpr long MAX_IDLE_CONNECTION_SECONDS = 600;
constexpr long MAX_REDIRECTS = 10;
constexpr const char* RESEND_REFUSED_TEXT =
    "connection closed before any answer arrived; the request was not sent again";

// curl drops a header written "Name:"; "Name;" sends it with an empty value.
std::string header_line(const Header& header) {
    if (header.value.empty()) return header.name + ";";
    return header.name + ": " + header.value;
}

// "16 MiB" for a whole number of MiB, else the number of bytes.
std::string size_text(std::size_t bytes) {
    constexpr std::size_t kMiB = std::size_t{1024} * 1024;
    if (bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
    return fmt::format("{} bytes", bytes);
}

bool lists_header(const std::vector<Header>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const Header& header) { return equal_ignoring_case(header.name, name); });
}

}  // namespace

HttpTransfer::HttpTransfer(const HttpRequest& request, const TransferSettings& settings)
    : request_(request), settings_(settings), body_left_(request.body ? *request.body : std::string_view{}) {}

std::expected<HttpResponse, HttpFailure> HttpTransfer::perform(CURL* easy) {
    if (auto bad = find_unsendable_header(request_.headers))
        return std::unexpected(HttpFailure{std::nullopt, "request not sent: " + *bad});
    if (!build_header_list()) return std::unexpected(HttpFailure{std::nullopt, "out of memory building headers"});
    curl_easy_reset(easy);
    apply_options(easy);
    const CURLcode code = curl_easy_perform(easy);
    if (code != CURLE_OK) return std::unexpected(transport_failure(code));
    return finish(easy);
}

bool HttpTransfer::build_header_list() {
    auto append = [&](const std::string& line) {
        curl_slist* head = curl_slist_append(header_list_.get(), line.c_str());
        if (head == nullptr) return false;
        if (!header_list_) header_list_.reset(head);
        return true;
    };
    for (const auto& header : request_.headers)
        if (!append(header_line(header))) return false;
    // A body never waits for "100 Continue": curl would add Expect on a PUT
    // and on large POSTs and pause up to a second for servers that ignore it.
    if (request_.body && !lists_header(request_.headers, "Expect") && !append("Expect:")) return false;
    return true;
}

void HttpTransfer::apply_options(CURL* easy) {
    const auto& options = settings_.options;
    curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text_.data());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, MAX_IDLE_CONNECTION_SECONDS);
    const std::chrono::milliseconds limit = request_.timeout ? std::min(*request_.timeout, options.timeout) : options.timeout;
    // curl takes 0 as "no limit": a limit already spent still ends the request at once.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(limit.count())));
    if (settings_.share != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, settings_.share);
    if (!options.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list_.get());
    if (options.follow_redirects) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    }
    if (!options.extra_ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.extra_ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &HttpTransfer::on_prereq);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    apply_method(easy);
}

// With a body every method goes out the way curl sends a POST (Content-Length
// and the read callback), under its own name.
void HttpTransfer::apply_method(CURL* easy) {
    const auto method = request_.method;
    if (method == HttpMethod::Get && !request_.body) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (request_.body || method == HttpMethod::Post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_left_.size()));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &HttpTransfer::on_read);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &HttpTransfer::on_seek);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
    }
    if (method != HttpMethod::Post) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_name(method).data());
}

HttpFailure HttpTransfer::transport_failure(CURLcode code) const {
    if (resend_refused_) return HttpFailure{std::nullopt, RESEND_REFUSED_TEXT};
    if (body_too_large_)
        return HttpFailure{std::nullopt,
                           fmt::format("answer body exceeds {}", size_text(settings_.options.max_body_bytes))};
    std::string text(error_text_.data(), ::strnlen(error_text_.data(), error_text_.size()));
    if (text.empty()) text = curl_easy_strerror(code);
    return HttpFailure{std::nullopt, std::move(text)};
}

std::expected<HttpResponse, HttpFailure> HttpTransfer::finish(CURL* easy) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    response_.status = status;
    response_.url = url != nullptr ? url : request_.url;
    // Only 2xx is success: a redirect (an expired session sends one to the
    // login page) must never make a request look done.
    if (status >= 200 && status < 300) return std::move(response_);
    std::string description = fmt::format("HTTP status {}{}{} for url ({})", status, reason_.empty() ? "" : " ",
                                          reason_, response_.url);
    return std::unexpected(HttpFailure{std::move(response_), std::move(description)});
}

// A status line starts a new answer (a 100 Continue or a followed redirect
// came before): only the final answer's headers are kept.
void HttpTransfer::take_header_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        answer_started_ = true;
        response_.headers.clear();
        const auto status_end = line.find(' ', line.find(' ') + 1);
        reason_ = status_end == line.npos ? std::string{} : std::string(trim(line.substr(status_end)));
        return;
    }
    if (line.starts_with(' ') || line.starts_with('\t')) {
        if (!response_.headers.empty()) {
            auto& value = response_.headers.back().value;
            value += ' ';
            value += trim(line);
        }
        return;
    }
    const auto colon = line.find(':');
    if (colon == line.npos) return;
    response_.headers.push_back(Header{std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
}

// A short count makes curl stop the transfer with a write error.
std::size_t HttpTransfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<HttpTransfer*>(self);
    std::string& body = transfer->response_.body;
    const std::size_t bytes = size * count;
    if (bytes > transfer->settings_.options.max_body_bytes - body.size()) {
        transfer->body_too_large_ = true;
        return 0;
    }
    body.append(data, bytes);
    return bytes;
}

std::size_t HttpTransfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<HttpTransfer*>(self)->take_header_line(std::string_view(data, size * count));
    return size * count;
}

std::size_t HttpTransfer::on_read(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto& left = static_cast<HttpTransfer*>(self)->body_left_;
    const std::size_t n = std::min(size * count, left.size());
    std::memcpy(buffer, left.data(), n);
    left.remove_prefix(n);
    return n;
}

// The body cannot be fed twice, so curl cannot send the request again.
int HttpTransfer::on_seek(void*, curl_off_t, int) { return CURL_SEEKFUNC_CANTSEEK; }

// Called before each request goes out. A second request in one call with no
// answer in between is curl's silent re-send after a reused connection died.
int HttpTransfer::on_prereq(void* self, char*, char*, int, int) {
    auto* transfer = static_cast<HttpTransfer*>(self);
    if (transfer->requests_sent_ > 0 && !transfer->answer_started_) {
        transfer->resend_refused_ = true;
        return CURL_PREREQFUNC_ABORT;
    }
    ++transfer->requests_sent_;
    transfer->answer_started_ = false;
    return CURL_PREREQFUNC_OK;
}

}  // namespace kelvaro::net
