#pragma once
// Values that go into and come out of HttpClient::send.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/error.hpp"
#include "net/header.hpp"

namespace kelvaro::net {

// Largest answer body a client takes in (counted after a compressed answer
// is decoded). No DXtrade answer comes near it; a larger one is a broken or
// hostile server, and reading on would only fill memory. The transfer stops
// there and the request fails with "answer body exceeds 16 MiB" as a
// transport failure: the request did reach the server, so callers treat it
// like an answer lost on the way (an order's outcome is then unknown, never
// rejected and never done).
inline constexpr std::size_t kMaxResponseBodyBytes = std::size_t{16} * 1024 * 1024;

enum class HttpMethod { Get, Post, Put, Delete, Patch };

std::string_view method_name(HttpMethod method);

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    // Sent in this order, right after Host (and User-Agent, Accept and
    // Accept-Encoding unless the list names them, where the list puts them).
    // An empty value is sent as an empty header ("Name:"), not dropped.
    std::vector<Header> headers;
    // Sent with a Content-Length. Absent: no body (a POST then carries
    // "Content-Length: 0").
    std::optional<std::string> body;
    // A shorter limit than the client's for this request alone.
    std::optional<std::chrono::milliseconds> timeout;
};

struct HttpResponse {
    long status = 0;
    std::string url;              // the effective URL (after redirects, when they are followed)
    std::vector<Header> headers;  // of the final answer, in arrival order; every Set-Cookie kept
    std::string body;             // decoded when the answer was compressed

    // Every value of the headers named `name` (any case), in arrival order.
    std::vector<std::string> header_values(std::string_view name) const;
};

// Why a request gave no usable answer.
struct HttpFailure {
    // The server answered with a status outside 2xx: its whole answer, so
    // callers can read status, URL, body and cookies. Absent for a transport
    // failure (connection, TLS, time-out, malformed answer).
    std::optional<HttpResponse> response;
    // Transport failure: libcurl's own text. Error answer: "HTTP status 404
    // Not Found for url (URL)".
    std::string description;

    bool is_status() const { return response.has_value(); }
    // Error answer: Http "HTTP {status} from {url}: {body}" with the body's
    // first 500 bytes (the text reaches the status line and the logs).
    // Otherwise Http with the description.
    model::Error to_error() const;
};

struct HttpClientOptions {
    // Limit on the whole exchange: connect, send, wait and read the answer.
    std::chrono::milliseconds timeout{30'000};
    // Sent as User-Agent on every request (after Host) unless a request lists
    // its own; empty sends none.
    std::string user_agent;
    // Off: a 3xx answer is returned as it is. On: up to 10 redirects are
    // followed (to http and https only).
    bool follow_redirects = false;
    // A PEM file of certificate authorities trusted besides the system's
    // store; empty (the program's setting) trusts the system's store only.
    // Only tests set it, for their own test CA: there is no configuration
    // key or environment variable that reaches it.
    std::string extra_ca_file;
    // Answer bodies larger than this fail the request (see
    // kMaxResponseBodyBytes). Only tests lower it, to show the limit without
    // sending 16 MiB.
    std::size_t max_body_bytes = kMaxResponseBodyBytes;
};

}  // namespace kelvaro::net
