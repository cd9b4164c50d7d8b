/*
 * Hides an Impl that holds the options, one CurlShare and a pool of idle easy handles. Each send
 * checks a handle out (or creates one), runs one HttpTransfer on it with the shared settings, and
 * checks it back in whatever the outcome, so connections opened by one call can serve the next.
 * The pool mutex is held only while a handle is taken or returned. Transfers run outside the lock,
 * so several threads send at once on different handles.
 */
#include "net/http_client.hpp"

#include <mutex>
#include <vector>

#include "net/curl_handles.hpp"
#include "net/http_transfer.hpp"

namespace kelvaro::net {

class HttpClient::Impl {
public:
    explicit Impl(HttpClientOptions options) : options_(std::move(options)) {}

    std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) {
        // The cached init result is checked on every send; after a failed global init, every call
        // fails at once.
        if (!curl_ready()) return std::unexpected(HttpFailure{std::nullopt, "libcurl could not be initialised"});
        EasyHandle easy = check_out();
        if (!easy) return std::unexpected(HttpFailure{std::nullopt, "libcurl could not create a handle"});
        const TransferSettings settings{options_, share_.get()};
        HttpTransfer transfer(request, settings);
        auto outcome = transfer.perform(easy.get());
        // A handle goes back even after a failed transfer; the next perform resets its options
        // first.
        check_in(std::move(easy));
        return outcome;
    }

    const HttpClientOptions& options() const { return options_; }

private:
    // An idle handle with its warm connections, or a new one.
    EasyHandle check_out() {
        {
            std::lock_guard lock(pool_mutex_);
            if (!idle_.empty()) {
                EasyHandle easy = std::move(idle_.back());
                idle_.pop_back();
                return easy;
            }
        }
        // curl_easy_init may return null, which send reports as a failure.
        return EasyHandle(curl_easy_init());
    }

    void check_in(EasyHandle easy) {
        std::lock_guard lock(pool_mutex_);
        idle_.push_back(std::move(easy));
    }

    const HttpClientOptions options_;
    CurlShare share_;  // declared before the pool: the handles let go of it first
    std::mutex pool_mutex_;
    std::vector<EasyHandle> idle_;
};

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request) const {
    // Exceptions thrown by the transfer become transport failures. The checked-out handle is then
    // destroyed by EasyHandle instead of being returned to the pool.
    try {
        return impl_->send(request);
    } catch (const std::exception& error) {
        return std::unexpected(HttpFailure{std::nullopt, error.what()});
    }
}

const HttpClientOptions& HttpClient::options() const { return impl_->options(); }

}  // namespace kelvaro::net
