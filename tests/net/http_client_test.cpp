// The HTTP client against a Node.js peer on loopback: what goes on the wire,
// what comes back, and that no request is ever sent twice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "net/header_print.hpp"
#include "net/http_client.hpp"
#include "net/peer_process.hpp"

namespace kelvaro::net {
namespace {

using namespace std::chrono_literals;
using net_test::PeerProcess;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Json = nlohmann::json;

// The client sends this agent verbatim as User-Agent, right after Host, as the header test
// expects.
constexpr const char* AGENT = "Mozilla/5.0 (X11; Linux x86_64) kelvaro-test";

class HttpClientTest : public ::testing::Test {
protected:
    // One peer serves the whole suite. It is started before the first test and killed after the
    // last, so tests share its port and its per-path state, such as the /hits counts.
    static void SetUpTestSuite() { peer_ = std::make_unique<PeerProcess>("http_peer.js"); }
    static void TearDownTestSuite() { peer_.reset(); }

    static std::string url(std::string_view path) { return peer_->url("http", path); }
    static std::string host() { return fmt::format("127.0.0.1:{}", peer_->port()); }

    // What the peer saw of a request sent to /echo.
    static Json echoed(const HttpResponse& response) { return Json::parse(response.body); }
    // The peer echoes headers as [name, value] pairs in arrival order, so comparisons see order,
    // duplicates and empty values.
    static std::vector<Header> echoed_headers(const HttpResponse& response) {
        std::vector<Header> headers;
        const Json seen = echoed(response);
        for (const auto& pair : seen["headers"]) headers.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
        return headers;
    }

    // A failed send becomes a test failure, and an empty response is returned so the test can go
    // on checking.
    HttpResponse must_send(const HttpRequest& request) {
        auto answer = client_.send(request);
        if (!answer) ADD_FAILURE() << "request failed: " << answer.error().description;
        return answer.value_or(HttpResponse{});
    }

    static inline std::unique_ptr<PeerProcess> peer_;
    // Each test gets its own client. Connection reuse is per client, as
    // ConnectionsStayWarmPerClient shows.
    HttpClient client_{HttpClientOptions{5s, AGENT}};
};

TEST_F(HttpClientTest, HeadersGoOutInTheListedOrderAfterHostWithEmptyValuesKept) {
    const std::string sec_ch_ua = R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";
    struct Case {
        std::string name;
        HttpRequest request;
        std::vector<Header> expected;
    };
    const std::vector<Case> cases{
        {"GET, curl announces decoding before the list",
         {HttpMethod::Get, url("/echo"), {{"X-Requested-With", "XMLHttpRequest"}, {"X-CSRF-Token", ""},
                                          {"Cookie", "a=1; b=2"}}},
         {{"Host", host()}, {"User-Agent", AGENT}, {"Accept", "*/*"}, {"Accept-Encoding", "deflate, gzip, br, zstd"},
          {"X-Requested-With", "XMLHttpRequest"}, {"X-CSRF-Token", ""}, {"Cookie", "a=1; b=2"}}},
        {"POST, the list names Accept and Accept-Encoding",
         {HttpMethod::Post, url("/echo"),
          {{"Content-Type", "application/json; charset=UTF-8"}, {"Accept", "*/*"},
           {"Accept-Encoding", "gzip, deflate, br, zstd"}, {"X-CSRF-Token", ""}, {"Sec-CH-UA", sec_ch_ua},
           {"Origin", "https://demo.example"}},
          std::string(R"({"password":"p","username":"u"})")},
         {{"Host", host()}, {"User-Agent", AGENT}, {"Content-Type", "application/json; charset=UTF-8"},
          {"Accept", "*/*"}, {"Accept-Encoding", "gzip, deflate, br, zstd"}, {"X-CSRF-Token", ""},
          {"Sec-CH-UA", sec_ch_ua}, {"Origin", "https://demo.example"}, {"Content-Length", "31"}}},
    };
    for (const auto& c : cases) {
        const auto response = must_send(c.request);
        EXPECT_EQ(echoed_headers(response), c.expected) << c.name;
    }
}

TEST_F(HttpClientTest, MethodsAndBodiesArriveIntact) {
    const std::string large(300'000, 'x');
    struct Case {
        HttpMethod method;
        std::optional<std::string> body;
        std::string wire_method;
        std::optional<std::string> content_length;
    };
    // GET and DELETE without a body send no Content-Length. POST without a body sends "0", and the
    // 300 000-byte body arrives whole.
    const Case cases[] = {
        {HttpMethod::Get, std::nullopt, "GET", std::nullopt},
        {HttpMethod::Post, std::nullopt, "POST", "0"},
        {HttpMethod::Post, large, "POST", "300000"},
        {HttpMethod::Put, std::string(R"({"settings":{}})"), "PUT", "15"},
        {HttpMethod::Delete, std::nullopt, "DELETE", std::nullopt},
        {HttpMethod::Patch, std::string("p"), "PATCH", "1"},
    };
    for (const auto& c : cases) {
        const auto response = must_send({c.method, url("/echo?q=1"), {}, c.body});
        const Json seen = echoed(response);
        EXPECT_EQ(seen["method"], c.wire_method);
        EXPECT_EQ(seen["url"], "/echo?q=1");
        EXPECT_EQ(seen["body"].get<std::string>(), c.body.value_or("")) << c.wire_method;
        std::optional<std::string> length;
        for (const auto& header : echoed_headers(response))
            if (header.name == "Content-Length") length = header.value;
        EXPECT_EQ(length, c.content_length) << c.wire_method;
    }
}

TEST_F(HttpClientTest, ErrorAnswersCarryStatusUrlBodyAndEveryCookie) {
    // Everything outside 2xx: a redirect (an expired session) is no success either.
    for (long status : {302L, 400L, 403L, 404L, 500L, 503L}) {
        const std::string target = url(fmt::format("/status/{}", status));
        auto answer = client_.send({HttpMethod::Post, target, {}, std::string("{}")});
        ASSERT_FALSE(answer) << status;
        const HttpFailure& failure = answer.error();
        ASSERT_TRUE(failure.is_status());
        EXPECT_EQ(failure.response->status, status);
        EXPECT_EQ(failure.response->url, target);
        EXPECT_EQ(failure.response->body, fmt::format("refused with {}", status));
        // header_values ignores the case of the name ("set-cookie" here, "Set-Cookie" below). It
        // returns each repeated header as its own value, in order.
        EXPECT_THAT(failure.response->header_values("set-cookie"),
                    ElementsAre("session=renewed; Path=/", "csrf=abc; HttpOnly"));
        EXPECT_THAT(failure.description, HasSubstr(fmt::format("HTTP status {}", status)));
        EXPECT_THAT(failure.description, HasSubstr(target));
        const auto error = failure.to_error();
        EXPECT_EQ(error.kind(), model::ErrorKind::Http);
        // The error text joins status, URL and body. The description only has to contain the
        // status and URL.
        EXPECT_EQ(error.text(), fmt::format("HTTP {} from {}: refused with {}", status, target, status));
    }
}

TEST_F(HttpClientTest, SuccessAnswersAreValuesWithTheirCookies) {
    for (long status : {200L, 201L, 204L}) {
        const auto response = must_send({HttpMethod::Get, url(fmt::format("/status/{}", status))});
        EXPECT_EQ(response.status, status);
        EXPECT_THAT(response.header_values("Set-Cookie"), ElementsAre("session=renewed; Path=/", "csrf=abc; HttpOnly"));
    }
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWhenAskedFor) {
    auto kept = client_.send({HttpMethod::Get, url("/redirect")});
    ASSERT_FALSE(kept) << "a redirect that is not followed is a failure";
    ASSERT_TRUE(kept.error().is_status());
    EXPECT_EQ(kept.error().response->status, 302);
    EXPECT_THAT(kept.error().response->header_values("location"), ElementsAre("/echo"));

    // The third option turns on following. The final response's url is then the redirect target,
    // not the requested one.
    const HttpClient following{HttpClientOptions{5s, AGENT, true}};
    auto followed = following.send({HttpMethod::Get, url("/redirect")});
    ASSERT_TRUE(followed) << followed.error().description;
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->url, url("/echo"));
}

TEST_F(HttpClientTest, CompressedAnswersAreDecoded) {
    const std::string expected = [] {
        std::string text;
        for (int i = 0; i < 50; ++i) text += "a compressed answer ";
        return text;
    }();
    // The body comes back decoded, while the Content-Encoding header the peer sent stays in the
    // response.
    for (std::string encoding : {"gzip", "deflate", "br"}) {
        const auto response = must_send({HttpMethod::Get, url("/compressed/" + encoding)});
        EXPECT_EQ(response.body, expected) << encoding;
        EXPECT_THAT(response.header_values("content-encoding"), ElementsAre(encoding));
    }
}

TEST_F(HttpClientTest, ConnectionsStayWarmPerClient) {
    // The peer's x-connection header names the connection that carried the request, so equal
    // values mean reuse.
    auto connection_of = [&](const HttpClient& client) {
        auto answer = client.send({HttpMethod::Get, url("/echo")});
        EXPECT_TRUE(answer);
        return answer ? answer->header_values("x-connection").at(0) : std::string{};
    };
    const std::string first = connection_of(client_);
    EXPECT_EQ(connection_of(client_), first);
    EXPECT_EQ(connection_of(client_), first);
    const HttpClient other{HttpClientOptions{5s, AGENT}};
    // A second client opens a connection of its own and does not share the first client's.
    EXPECT_NE(connection_of(other), first);
}

TEST_F(HttpClientTest, OneClientServesSeveralThreadsAtOnce) {
    std::atomic<int> answered{0};
    std::vector<std::jthread> threads;
    // Four threads each send ten requests, 40 in all. Each echo must carry its own thread's body,
    // so an answer delivered to the wrong thread is not counted.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const std::string body = fmt::format("thread {} request {}", t, i);
                auto answer = client_.send({HttpMethod::Post, url("/echo"), {}, body});
                if (answer && Json::parse(answer->body)["body"] == body) ++answered;
            }
        });
    // Clearing the jthreads joins them, so every send has finished before the count is read.
    threads.clear();
    EXPECT_EQ(answered.load(), 40);
}

// The peer reads the whole request, counts it and drops the connection
// without an answer. libcurl on its own would send the request again on a
// new connection.
TEST_F(HttpClientTest, ARequestOnADyingReusedConnectionFailsAndIsNeverSentTwice) {
    struct Case {
        std::string name;
        HttpMethod method;
        std::optional<std::string> body;
    };
    const Case cases[] = {
        {"post-with-body", HttpMethod::Post, std::string(R"({"orderType":"LIMIT"})")},
        {"post-without-body", HttpMethod::Post, std::nullopt},
        {"get", HttpMethod::Get, std::nullopt},
        {"delete", HttpMethod::Delete, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh client per case makes the warmed connection the only one it can reuse.
        const HttpClient client{HttpClientOptions{5s, AGENT}};
        // Warming first puts the /drop request on a reused connection, the case in which libcurl
        // would otherwise retry.
        auto warm = client.send({HttpMethod::Get, url("/echo")});
        ASSERT_TRUE(warm) << c.name;
        const std::string warm_connection = warm->header_values("x-connection").at(0);

        auto answer = client.send({c.method, url("/drop/" + c.name), {}, c.body});
        ASSERT_FALSE(answer) << c.name;
        // A dropped connection is a transport failure with no status, but still of kind Http.
        EXPECT_FALSE(answer.error().is_status()) << c.name;
        EXPECT_EQ(answer.error().to_error().kind(), model::ErrorKind::Http);
        EXPECT_FALSE(answer.error().description.empty());

        // The hits are read with client_, a different client. The peer lists the connection ids
        // that carried this /drop request, and a single entry equal to the warm connection shows
        // it was sent once.
        const auto hits = Json::parse(must_send({HttpMethod::Get, url("/hits/drop/" + c.name)}).body);
        EXPECT_EQ(hits, Json::array({std::stoi(warm_connection)})) << c.name << ": sent once, on the warm connection";
    }
}

TEST_F(HttpClientTest, TransportFailuresCarryCurlsOwnText) {
    // 300 ms is short enough for /slow to time out.
    const HttpClient impatient{HttpClientOptions{300ms, AGENT}};
    struct Case {
        std::string name;
        std::string url;
        std::string text_part;
    };
    const Case cases[] = {
        {"refused", fmt::format("http://127.0.0.1:{}/", net_test::closed_port()), "Failed to connect to 127.0.0.1"},
        {"time-out", url("/slow"), "timed out after"},
        {"scheme", "ftp://127.0.0.1/file", "Protocol \"ftp\" not supported"},
        {"bad port", "http://127.0.0.1:99999/", "URL using bad/illegal format"},
    };
    for (const auto& c : cases) {
        auto answer = impatient.send({HttpMethod::Get, c.url});
        ASSERT_FALSE(answer) << c.name;
        EXPECT_FALSE(answer.error().is_status()) << c.name;
        EXPECT_THAT(answer.error().description, HasSubstr(c.text_part)) << c.name;
        const auto error = answer.error().to_error();
        EXPECT_EQ(error.kind(), model::ErrorKind::Http);
        // For transport failures the error text is the description unchanged.
        EXPECT_EQ(error.text(), answer.error().description);
    }
}

// The limit counts the decoded answer: a compressed answer of a few KiB that
// unpacks past it fails like a plain one. A refused answer is a transport
// failure (the request reached the server, its answer was not read), and the
// client serves the next request as before.
TEST_F(HttpClientTest, AnswerBodiesOverSixteenMiBFailWithAClearTransportError) {
    struct Case {
        std::string path;
        std::size_t body_bytes;  // 0: refused
    };
    // Exactly kMaxResponseBodyBytes passes and one byte more is refused, whether plain or gzip.
    // With gzip the limit applies to the decoded size.
    const Case cases[] = {
        {fmt::format("/big/{}", kMaxResponseBodyBytes), kMaxResponseBodyBytes},
        {fmt::format("/big/{}?gzip", kMaxResponseBodyBytes), kMaxResponseBodyBytes},
        {fmt::format("/big/{}", kMaxResponseBodyBytes + 1), 0},
        {fmt::format("/big/{}?gzip", kMaxResponseBodyBytes + 1), 0},
    };
    for (const auto& c : cases) {
        auto answer = client_.send({HttpMethod::Post, url(c.path), {}, std::string("{}")});
        if (c.body_bytes > 0) {
            ASSERT_TRUE(answer) << c.path << ": " << answer.error().description;
            EXPECT_EQ(answer->body.size(), c.body_bytes) << c.path;
        } else {
            ASSERT_FALSE(answer) << c.path;
            EXPECT_FALSE(answer.error().is_status()) << c.path;
            const auto error = answer.error().to_error();
            EXPECT_EQ(error.kind(), model::ErrorKind::Http) << c.path;
            EXPECT_EQ(error.text(), "answer body exceeds 16 MiB") << c.path;
        }
        // A plain request after each case must still succeed, so a refused body leaves the client
        // usable.
        EXPECT_EQ(must_send({HttpMethod::Get, url("/status/200")}).body, "refused with 200") << "after " << c.path;
    }
}

TEST_F(HttpClientTest, TheBodyLimitCanBeLoweredAndIsNamedInTheError) {
    HttpClientOptions options{5s, AGENT};
    // With a lowered limit, the error names the number in bytes instead of "16 MiB".
    options.max_body_bytes = 1000;
    const HttpClient small{options};
    EXPECT_EQ(small.send({HttpMethod::Get, url("/big/1000")}).value().body.size(), 1000u);
    auto refused = small.send({HttpMethod::Get, url("/big/1001")});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description, "answer body exceeds 1000 bytes");
}

// An error answer's text reaches the status line and the logs: only the
// first 500 bytes of its body go into it.
TEST(HttpFailureText, QuotesTheFirst500BytesOfTheBody) {
    struct Case {
        std::string name;
        std::string body;
        std::string quoted;
    };
    const std::string megabyte(std::size_t{1} << 20, 'b');
    const Case cases[] = {
        {"short body", "refused", "refused"},
        {"1 MiB body", std::string(100, 'a') + megabyte, std::string(100, 'a') + std::string(400, 'b')},
        // "é" would take bytes 500 and 501: the cut goes before it.
        {"cut inside a character", std::string(499, 'a') + "\xc3\xa9" + megabyte, std::string(499, 'a')},
    };
    const std::string url = "https://broker.example/api/orders/single";
    for (const auto& c : cases) {
        // No peer is needed: to_error builds its own text from status, URL and body and does not
        // repeat this description.
        const HttpFailure failure{HttpResponse{500, url, {}, c.body}, "HTTP status 500 for url"};
        EXPECT_EQ(failure.to_error().text(), fmt::format("HTTP 500 from {}: {}", url, c.quoted)) << c.name;
    }
}

TEST_F(HttpClientTest, HeadersThatWouldBreakTheRequestAreNotSent) {
    // CR LF in a value, a NUL in a value, a space in a name and an empty name are each refused
    // before sending, as a failure without status.
    const std::vector<Header> bad[] = {
        {{"X-CSRF-Token", "token\r\nX-Injected: 1"}},
        {{"Cookie", std::string("a=1\0b", 5)}},
        {{"Bad Name", "v"}},
        {{"", "v"}},
    };
    for (const auto& headers : bad) {
        auto answer = client_.send({HttpMethod::Get, url("/echo"), headers});
        ASSERT_FALSE(answer);
        EXPECT_FALSE(answer.error().is_status());
        EXPECT_THAT(answer.error().description, HasSubstr("request not sent"));
    }
}

}  // namespace
}  // namespace kelvaro::net
