// Everything that includes Beast and Asio lives in this one file: the TLS
// stream alone takes about a minute to compile.
#include "net/websocket_client.hpp"

#include <fmt/format.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <deque>
#include <optional>
#include <type_traits>
#include <variant>

#include "net/header_check.hpp"
#include "net/url.hpp"
#include "net/websocket_redirect.hpp"

namespace kelvaro::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;
using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// connect_following allows attempts with redirect counts 0 through 3, so at most four connections
// are made and a fourth redirect is an error.
constexpr int MAX_REDIRECTS = 3;
// A write that cannot finish in this time means the peer stopped reading.
constexpr auto WRITE_TIME_LIMIT = std::chrono::seconds(10);
// This bounds how long close() waits for the peer's reply to the close frame.
constexpr auto CLOSE_TIME_LIMIT = std::chrono::seconds(2);
// The read buffer kept between messages; a larger one is given back.
constexpr std::size_t kKeptReadBufferBytes = 64 * 1024;
// This is the ended_ reason after the peer closes or after close(); later reads and sends report
// it.
constexpr const char* CLOSED_TEXT = "connection closed";

model::Error ws_error(std::string text) { return model::error_from_websocket(std::move(text)); }

// Beast's own text for an over-long message names no size.
std::string read_failure_text(const beast::error_code& ec) {
    // 16 MiB divided by 1 MiB prints "exceeds 16 MiB".
    if (ec == websocket::error::message_too_big)
        return fmt::format("WebSocket message exceeds {} MiB", kMaxWsMessageBytes / (std::size_t{1024} * 1024));
    return ec.message();
}

// A TLS client context: the system's store, and `extra_ca_file` when named.
struct TlsContext {
    // The context is null exactly when failure holds the set-up error text.
    std::shared_ptr<ssl::context> context;
    std::string failure;
};

// Exceptions thrown by the context set-up, such as an unreadable extra CA file, become failure
// text instead of escaping.
TlsContext make_tls_context(const std::string& extra_ca_file) {
    TlsContext made;
    try {
        auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
        context->set_default_verify_paths();
        context->set_verify_mode(ssl::verify_peer);
        if (!extra_ca_file.empty()) context->load_verify_file(extra_ca_file);
        made.context = std::move(context);
    } catch (const std::exception& error) {
        made.failure = fmt::format("TLS set-up failed: {}", error.what());
    }
    return made;
}

// The process-wide context, made on first use; a connection with an extra
// CA file gets a context of its own, so it never widens what others trust.
TlsContext tls_context(const WsTlsOptions& options) {
    if (!options.extra_ca_file.empty()) return make_tls_context(options.extra_ca_file);
    // The function-local static is built once, thread-safely. A set-up failure is cached with it,
    // so every later wss connect without an extra CA file reports the same failure.
    static const TlsContext shared = make_tls_context({});
    return shared;
}

// handshake_tls sends SNI only for names, not for IP literals.
bool is_ip_address(const std::string& host) {
    beast::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// Rewrites Beast's upgrade request into the caller's header order, keeping
// Beast's own Sec-WebSocket-Key (the answer is checked against it).
struct UpgradeHeaders {
    // These are the caller's headers, in the order they are sent.
    std::vector<Header> headers;

    // Beast calls the decorator on the upgrade request before writing it. Caller headers go first,
    // in their order, and Beast's own fields are appended only when the caller did not list them,
    // compared without regard to case.
    void operator()(websocket::request_type& request) const {
        std::vector<Header> beast_fields;
        for (const auto& field : request)
            beast_fields.push_back(Header{std::string(field.name_string()), std::string(field.value())});
        // The key is copied out before clear(), because the view returned by operator[] points
        // into the fields that clear() erases.
        const std::string key(request[http::field::sec_websocket_key]);
        request.clear();
        for (const auto& header : headers) {
            const bool is_key = equal_ignoring_case(header.name, "Sec-WebSocket-Key");
            request.insert(header.name, is_key ? key : header.value);
        }
        for (const auto& field : beast_fields)
            if (!lists(field.name)) request.insert(field.name, field.value);
    }

    // Names are compared without regard to case, so "host" counts as listing "Host".
    bool lists(std::string_view name) const {
        return std::any_of(headers.begin(), headers.end(),
                           [&](const Header& header) { return equal_ignoring_case(header.name, name); });
    }
};

}  // namespace

// The part both stream kinds share: the io_context that drives the
// connection, the queue of read outcomes and the pending-operation state.
class WebSocketClient::Impl {
public:
    // The connection is not copyable: it owns its io_context, and pending handlers capture `this`.
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // The destructor is virtual because WebSocketClient owns a StreamConnection through a
    // unique_ptr<Impl>.
    virtual ~Impl() = default;

    // This is used by the argument-less read(); zero means run without a deadline.
    std::chrono::nanoseconds read_timeout{0};

    // At most one Beast read is outstanding, and it survives a timed-out call. Queued outcomes are
    // returned before ended_ is reported. After a peer close, the first call returns the Close
    // message and the next one fails with "connection closed".
    model::Result<WsMessage> read(Deadline deadline) {
        if (outcomes_.empty() && !ended_) {
            if (!read_pending_) {
                read_pending_ = true;
                start_read();
            }
            run_until([this] { return !outcomes_.empty(); }, deadline);
        }
        if (!outcomes_.empty()) {
            auto outcome = std::move(outcomes_.front());
            outcomes_.pop_front();
            return outcome;
        }
        if (ended_) return std::unexpected(ws_error(*ended_));
        // Reaching here means the deadline passed with nothing queued; the Beast read stays
        // pending for the next call.
        return WsMessage{WsMessageKind::TimedOut, {}};
    }

    enum class Send { Text, Ping, Pong, Close };

    // Each send waits synchronously on io_ for its own completion. Resetting send_result_ makes
    // run_until wait for this operation and not a previous one.
    model::Result<void> send(Send kind, std::string_view payload) {
        if (ended_) return std::unexpected(ws_error(*ended_));
        send_payload_.assign(payload);
        send_result_.reset();
        start_send(kind);
        // A close gets 2 seconds and any other frame gets 10.
        const auto limit = kind == Send::Close ? CLOSE_TIME_LIMIT : WRITE_TIME_LIMIT;
        const bool finished = run_until([this] { return send_result_.has_value(); }, Clock::now() + limit);
        // ended_ is set for Close whether the reply came or not, which makes every later read and
        // send fail.
        if (kind == Send::Close) {
            // The caller is done with the connection: what arrived meanwhile is dropped.
            ended_ = CLOSED_TEXT;
            outcomes_.clear();
        }
        if (!finished) {
            // Closing the socket makes the write still in flight complete with an error the next
            // time io_ runs. ended_ is left alone when a close already set it.
            drop_socket();
            if (!ended_) ended_ = "write timed out";
            return std::unexpected(ws_error(kind == Send::Close ? "no close reply from the peer" : "write timed out"));
        }
        // A completion without error stores an empty error_code, so only a real error fails here.
        if (*send_result_) return std::unexpected(ws_error(send_result_->message()));
        return {};
    }

protected:
    virtual void start_read() = 0;
    // Starts writing `send_payload_`; the completion calls finish_send.
    virtual void start_send(Send kind) = 0;
    virtual void drop_socket() = 0;

    // Runs handlers until `done` holds or the deadline passes; reports `done`.
    template <class Done>
    bool run_until(Done done, Deadline deadline) {
        // io_context stops once it runs out of work, and later runs return at once until restart()
        // is called. run_one_until returns 0 when the deadline passes without a handler.
        while (!done()) {
            if (io_.stopped()) io_.restart();
            const std::size_t ran = deadline ? io_.run_one_until(*deadline) : io_.run_one();
            if (ran == 0) return done();
        }
        return true;
    }

    // Clearing read_pending_ lets the next read() start a fresh Beast read.
    void finish_read(beast::error_code ec, WsMessage message) {
        read_pending_ = false;
        if (!ec) {
            outcomes_.push_back(std::move(message));
        } else if (ec == websocket::error::closed) {
            // For a close the message already carries Close and the peer's reason, so it is queued
            // like data before ended_ is set.
            outcomes_.push_back(std::move(message));
            ended_ = CLOSED_TEXT;
        } else {
            outcomes_.push_back(std::unexpected(ws_error(read_failure_text(ec))));
            // The error is queued as an outcome and kept in ended_, so the read that hit it
            // reports it first and every later read reports it too.
            ended_ = read_failure_text(ec);
        }
    }

    void finish_send(beast::error_code ec) { send_result_ = ec; }
    // The control callback queues pings and pongs here while a read is pending, so they land ahead
    // of the data message that read later completes.
    void queue(WsMessage message) { outcomes_.push_back(std::move(message)); }

    // The io_context runs only inside run_until, on the calling thread.
    asio::io_context io_;
    // The payload is an owned copy, so the bytes stay valid for as long as the asynchronous write
    // holds a buffer over them.
    std::string send_payload_;

private:
    std::deque<model::Result<WsMessage>> outcomes_;
    std::optional<std::string> ended_;  // why no read can succeed any more
    // Beast permits only one outstanding read per stream.
    bool read_pending_ = false;
    // This stays empty while a send is in flight.
    std::optional<beast::error_code> send_result_;
};

namespace {

// The open answer of one connect attempt: nothing (upgraded) or the Location
// of a redirect.
using UpgradeOutcome = model::Result<std::optional<std::string>>;

template <class Stream>
class StreamConnection final : public WebSocketClient::Impl {
public:
    // The TLS flag is derived from the stream type and selects the matching constructor through
    // its requires clause.
    static constexpr bool TLS = !std::is_same_v<Stream, PlainStream>;

    // io_ belongs to the base class and is built first, so ws_ can bind to it here.
    StreamConnection()
        requires(!TLS)
        : ws_(io_) {
        ws_.read_message_max(kMaxWsMessageBytes);
    }
    // context_ is declared before ws_, so it is initialized before ws_ dereferences it.
    explicit StreamConnection(std::shared_ptr<ssl::context> context)
        requires TLS
        : context_(std::move(context)), ws_(io_, *context_) {
        ws_.read_message_max(kMaxWsMessageBytes);
    }

    // The tcp_stream expiry bounds connect, the TLS handshake and the upgrade. It is removed
    // afterwards so later reads are not cut off by the connect deadline. The control callback is
    // installed only after a real upgrade, not after a redirect.
    UpgradeOutcome open(const ParsedUrl& url, const std::vector<Header>& headers, Clock::time_point deadline) {
        auto& tcp_layer = beast::get_lowest_layer(ws_);
        tcp_layer.expires_at(deadline);
        if (auto connected = connect_tcp(url, deadline); !connected) return std::unexpected(connected.error());
        if constexpr (TLS) {
            if (auto secured = handshake_tls(url, deadline); !secured) return std::unexpected(secured.error());
        }
        auto upgraded = upgrade(url, headers, deadline);
        tcp_layer.expires_never();
        if (upgraded && !*upgraded) watch_control_frames();
        return upgraded;
    }

private:
    // Starts an operation whose handler takes an error code first and waits for it.
    template <class Start>
    beast::error_code await(Start start, Clock::time_point deadline) {
        // The result lives in a shared_ptr, so a handler that completes after a timeout has
        // returned still writes to live storage. Extra handler arguments, such as the connected
        // endpoint, are ignored.
        auto result = std::make_shared<std::optional<beast::error_code>>();
        start([result](beast::error_code ec, auto&&...) { *result = ec; });
        if (!run_until([&] { return result->has_value(); }, deadline)) return beast::error::timeout;
        return **result;
    }

    model::Result<void> connect_tcp(const ParsedUrl& url, Clock::time_point deadline) {
        // Resolution does not pass through the tcp_stream, so only await's deadline bounds it. The
        // port is passed as a service string such as "443".
        tcp::resolver resolver(io_);
        auto found = std::make_shared<tcp::resolver::results_type>();
        auto ec = await(
            [&](auto done) {
                resolver.async_resolve(url.host, std::to_string(url.port),
                                       [found, done](beast::error_code error, tcp::resolver::results_type results) {
                                           *found = std::move(results);
                                           done(error);
                                       });
            },
            deadline);
        if (ec) {
            resolver.cancel();
            return std::unexpected(ws_error(fmt::format("cannot resolve {}: {}", url.host, ec.message())));
        }
        auto& tcp_layer = beast::get_lowest_layer(ws_);
        // async_connect tries each resolved endpoint in turn until one connects.
        ec = await([&](auto done) { tcp_layer.async_connect(*found, done); }, deadline);
        if (ec) return std::unexpected(ws_error(ec.message()));
        // Setting no-delay is best-effort: its error lands in ec, and the connect still succeeds.
        tcp_layer.socket().set_option(tcp::no_delay(true), ec);
        return {};
    }

    model::Result<void> handshake_tls(const ParsedUrl& url, Clock::time_point deadline) {
        auto& tls = ws_.next_layer();
        // SNI is set only for host names, since a server name indication carries a DNS name and
        // not an address.
        if (!is_ip_address(url.host) &&
            SSL_ctrl(tls.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     const_cast<char*>(url.host.c_str())) != 1)
            return std::unexpected(ws_error("cannot set the TLS server name"));
        tls.set_verify_mode(ssl::verify_peer);
        // The peer certificate must match the host of the URL being connected to, which is the
        // redirect target after a redirect.
        tls.set_verify_callback(ssl::host_name_verification(url.host));
        const auto ec = await([&](auto done) { tls.async_handshake(ssl::stream_base::client, done); }, deadline);
        if (ec) return std::unexpected(ws_error(ec.message()));
        return {};
    }

    UpgradeOutcome upgrade(const ParsedUrl& url, const std::vector<Header>& headers, Clock::time_point deadline) {
        // The decorator is installed on each attempt's own stream, so every redirect applies the
        // rewritten header list.
        ws_.set_option(websocket::stream_base::decorator(UpgradeHeaders{headers}));
        const auto ec = await(
            [&](auto done) { ws_.async_handshake(response_, url.authority(), url.target, done); }, deadline);
        // Beast reports any non-101 answer as upgrade_declined and fills response_. A 302 with
        // Location "/v2" returns "/v2", while a 401 yields an error ending in "(HTTP 401)".
        if (ec == websocket::error::upgrade_declined) {
            const auto status = response_.result_int();
            const auto location = response_[http::field::location];
            if (status / 100 == 3 && !location.empty()) return std::string(location);
            return std::unexpected(ws_error(fmt::format("{} (HTTP {})", ec.message(), status)));
        }
        if (ec) return std::unexpected(ws_error(ec.message()));
        return std::nullopt;
    }

    // Beast answers pings by itself while a read is pending; the callback
    // reports pings and pongs as read outcomes, in arrival order.
    void watch_control_frames() {
        // Beast calls this while it processes a read, after it has queued its automatic pong for a
        // ping.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::ping) queue(WsMessage{WsMessageKind::Ping, std::string(payload)});
            if (kind == websocket::frame_type::pong) queue(WsMessage{WsMessageKind::Pong, std::string(payload)});
        });
    }

    void start_read() override {
        // The handler captures `this`; the connection object outlives the read because io_ runs
        // only inside its own methods.
        ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
            WsMessage message;
            if (!ec) {
                // got_text reports the opcode of the message just completed.
                message.kind = ws_.got_text() ? WsMessageKind::Text : WsMessageKind::Binary;
                message.payload = beast::buffers_to_string(buffer_.data());
                buffer_.consume(buffer_.size());
                // A large message (a long order list) would leave its buffer
                // behind for the whole session: the next one allocates anew.
                if (buffer_.capacity() > kKeptReadBufferBytes) buffer_.shrink_to_fit();
            } else if (ec == websocket::error::closed) {
                // closed means the peer sent a close frame, and Beast has already sent its reply.
                message.kind = WsMessageKind::Close;
                const auto& reason = ws_.reason().reason;
                message.payload.assign(reason.data(), reason.size());
            }
            finish_read(ec, std::move(message));
        });
    }

    void start_send(Send kind) override {
        auto done = [this](beast::error_code ec, auto&&...) { finish_send(ec); };
        switch (kind) {
        case Send::Text:
            // The text flag persists on the stream, so it is set again before every data write.
            ws_.text(true);
            ws_.async_write(asio::buffer(send_payload_), done);
            break;
        case Send::Ping:
            // ping_data holds at most 125 bytes, so a 200-byte payload is cut to its first 125.
            ws_.async_ping(websocket::ping_data(send_payload_.data(), std::min<std::size_t>(send_payload_.size(), 125)), done);
            break;
        case Send::Pong:
            ws_.async_pong(websocket::ping_data(send_payload_.data(), std::min<std::size_t>(send_payload_.size(), 125)), done);
            break;
        // An empty close_reason sends a close frame without code or reason.
        case Send::Close: ws_.async_close(websocket::close_reason{}, done); break;
        }
    }

    // Closing the lowest layer makes pending operations on every layer complete with errors.
    void drop_socket() override { beast::get_lowest_layer(ws_).close(); }

    std::shared_ptr<ssl::context> context_;  // TLS only; outlives the stream that uses it
    Stream ws_;
    // The buffer keeps a partly read message across timed-out read() calls.
    beast::flat_buffer buffer_;
    // The upgrade response is a member so it outlives the asynchronous handshake that fills it.
    websocket::response_type response_;
};

using Attempt = std::variant<std::unique_ptr<WebSocketClient::Impl>, std::string>;

// Each attempt builds a fresh connection. When a redirect comes back, that connection is destroyed
// on return and its socket closed.
template <class Stream, class... Args>
model::Result<Attempt> attempt_with(const ParsedUrl& url, const std::vector<Header>& headers,
                                    Clock::time_point deadline, Args&&... args) {
    auto connection = std::make_unique<StreamConnection<Stream>>(std::forward<Args>(args)...);
    auto outcome = connection->open(url, headers, deadline);
    if (!outcome) return std::unexpected(outcome.error());
    // The Location string moves into the variant's second alternative.
    if (*outcome) return Attempt{std::move(**outcome)};
    return Attempt{std::unique_ptr<WebSocketClient::Impl>(std::move(connection))};
}

// One connection to `url`: the upgraded connection or a redirect's Location.
model::Result<Attempt> attempt(const ParsedUrl& url, const std::vector<Header>& headers, Clock::time_point deadline,
                               const WsTlsOptions& options) {
    if (!url.is_tls()) return attempt_with<PlainStream>(url, headers, deadline);
    TlsContext tls = tls_context(options);
    if (!tls.context) return std::unexpected(ws_error(tls.failure));
    return attempt_with<TlsStream>(url, headers, deadline, std::move(tls.context));
}

// The URL passed to connect must be ws or wss; only redirects may name http or https, which
// resolve_redirect maps to ws or wss.
model::Result<ParsedUrl> parse_ws_url(std::string_view url) {
    auto parsed = parse_url(url);
    if (parsed && parsed->scheme != "ws" && parsed->scheme != "wss")
        return std::unexpected(ws_error(fmt::format("not a WebSocket URL: {}", url)));
    return parsed;
}

model::Result<std::unique_ptr<WebSocketClient::Impl>> connect_following(std::string_view url,
                                                                        std::vector<Header> headers,
                                                                        std::chrono::milliseconds timeout,
                                                                        const WsTlsOptions& tls) {
    if (auto bad = find_unsendable_header(headers)) return std::unexpected(ws_error("request not sent: " + *bad));
    auto target = parse_ws_url(url);
    if (!target) return std::unexpected(target.error());
    const auto deadline = Clock::now() + timeout;
    for (int redirects = 0;; ++redirects) {
        auto outcome = attempt(*target, headers, deadline, tls);
        if (!outcome) return std::unexpected(outcome.error());
        // Alternative 0 holds an upgraded connection, which ends the loop.
        if (auto* open = std::get_if<0>(&*outcome)) return std::move(*open);
        if (redirects == MAX_REDIRECTS)
            return std::unexpected(ws_error(fmt::format("too many redirects (more than {})", MAX_REDIRECTS)));
        auto next = resolve_redirect(*target, std::get<1>(*outcome));
        if (!next) return std::unexpected(next.error());
        headers = headers_for_redirect(std::move(headers), *target, *next);
        target = std::move(next);
    }
}

}  // namespace

// Exceptions thrown by Asio or Beast during the connect are turned into WebSocket errors, like
// every other failure.
model::Result<WebSocketClient> WebSocketClient::connect(std::string_view url, std::vector<Header> headers,
                                                        std::chrono::milliseconds connect_timeout,
                                                        const WsTlsOptions& tls) {
    try {
        auto impl = connect_following(url, std::move(headers), connect_timeout, tls);
        if (!impl) return std::unexpected(impl.error());
        return WebSocketClient(std::move(*impl));
    } catch (const std::exception& error) {
        return std::unexpected(ws_error(error.what()));
    }
}

// These members are defined here, where Impl is a complete type, because unique_ptr<Impl> needs
// that to destroy or move-assign.
WebSocketClient::WebSocketClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocketClient::WebSocketClient(WebSocketClient&&) noexcept = default;
WebSocketClient& WebSocketClient::operator=(WebSocketClient&&) noexcept = default;
WebSocketClient::~WebSocketClient() = default;

void WebSocketClient::set_read_timeout(std::chrono::nanoseconds timeout) { impl_->read_timeout = timeout; }

model::Result<WsMessage> WebSocketClient::read() { return read(impl_->read_timeout); }

// A timeout of zero or less leaves the deadline empty, so the call blocks until an outcome
// arrives. The duration_cast converts nanoseconds to the steady clock's own tick.
model::Result<WsMessage> WebSocketClient::read(std::chrono::nanoseconds timeout) {
    try {
        Deadline deadline;
        if (timeout > std::chrono::nanoseconds::zero())
            deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
        return impl_->read(deadline);
    } catch (const std::exception& error) {
        return std::unexpected(ws_error(error.what()));
    }
}

model::Result<void> WebSocketClient::send_text(std::string_view text) {
    try {
        return impl_->send(Impl::Send::Text, text);
    } catch (const std::exception& error) {
        return std::unexpected(ws_error(error.what()));
    }
}

model::Result<void> WebSocketClient::send_pong(std::string_view payload) {
    try {
        return impl_->send(Impl::Send::Pong, payload);
    } catch (const std::exception& error) {
        return std::unexpected(ws_error(error.what()));
    }
}

model::Result<void> WebSocketClient::send_ping(std::string_view payload) {
    try {
        return impl_->send(Impl::Send::Ping, payload);
    } catch (const std::exception& error) {
        return std::unexpected(ws_error(error.what()));
    }
}

model::Result<void> WebSocketClient::close() {
    try {
        // close() goes through the same synchronous send path and uses the shorter 2-second limit.
        return impl_->send(Impl::Send::Close, {});
    } catch (const std::exception& error) {
        return std::unexpected(ws_error(error.what()));
    }
}

}  // namespace kelvaro::net
