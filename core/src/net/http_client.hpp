#pragma once
// HTTP/HTTPS client on libcurl, shared by the threads of one broker session.
//
// Connections stay warm: each calling thread works on an easy handle checked
// out of the client's pool, whose connections are kept open between
// requests; DNS answers and TLS sessions are shared between the handles.
//
// A request is never sent twice. When a reused connection dies before any
// answer arrives, libcurl would silently send the request again on a new
// connection (an order could be placed twice); this client fails the call
// instead. Bodies are fed through a read callback that cannot rewind, and a
// second send of the same request inside one call is refused.
//
// Servers are verified against the system's certificate store. A client
// whose options name an extra_ca_file (only tests do) uses that file as its
// CA bundle, and /etc/ssl/certs stays as CA path.

#include <expected>
#include <memory>

#include "net/http_types.hpp"

namespace kelvaro::net {

class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options);
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    ~HttpClient();

    // Sends one request and waits for the whole answer (at most the
    // configured time-out). 2xx answers are values; every other status
    // (3xx included) comes back as a failure that carries the answer. Safe to call from several
    // threads at once. An answer body larger than the options' max_body_bytes
    // (16 MiB unless a test lowers it) stops the transfer and fails as a
    // transport failure "answer body exceeds 16 MiB".
    std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) const;

    const HttpClientOptions& options() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvaro::net
