// Percent-encoding, URL parsing, redirect resolution and the header changes
// that follow a WebSocket redirect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/header_print.hpp"
#include "net/url.hpp"
#include "net/websocket_redirect.hpp"

namespace kelvaro::net {
namespace {

// Bytes outside the unreserved set (letters, digits, "-", ".", "_", "~") become "%" and two
// uppercase hex digits, one escape per byte, so a two-byte UTF-8 character gives two escapes; the
// last case passes an explicit length so the leading NUL stays in the view.
TEST(PercentEncode, KeepsUnreservedAndEncodesEverythingElse) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"", ""},
        {"BRK B", "BRK%20B"},
        {"a&b=c?d#e/f+g%", "a%26b%3Dc%3Fd%23e%2Ff%2Bg%25"},
        {"line\r\nbreak", "line%0D%0Abreak"},
        {"caf\xc3\xa9", "caf%C3%A9"},
        {std::string_view("\0\xff", 2), "%00%FF"},
    };
    // Streaming the input after the check names the failing case in the message.
    for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

TEST(ParseUrl, TakesApartAbsoluteUrls) {
    struct Case {
        std::string_view url;
        std::string scheme, host;
        std::uint16_t port;
        bool explicit_port;
        std::string target, authority;
    };
    const Case cases[] = {
        {"wss://demo.example.com/client/connector?x=1&y=2", "wss", "demo.example.com", 443, false,
         "/client/connector?x=1&y=2", "demo.example.com"},
        {"ws://127.0.0.1:8080", "ws", "127.0.0.1", 8080, true, "/", "127.0.0.1:8080"},
        {"HTTPS://Host:443/a#fragment", "https", "Host", 443, true, "/a", "Host:443"},
        {"http://h?q=1", "http", "h", 80, false, "/?q=1", "h"},
        {"ws://[::1]:9000/p", "ws", "::1", 9000, true, "/p", "[::1]:9000"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_url(c.url);
        // ASSERT ends the test at the first unparsed URL, so the dereferences below never run on
        // an error.
        ASSERT_TRUE(parsed) << c.url << ": " << parsed.error().text();
        EXPECT_EQ(parsed->scheme, c.scheme) << c.url;
        EXPECT_EQ(parsed->host, c.host) << c.url;
        EXPECT_EQ(parsed->port, c.port) << c.url;
        EXPECT_EQ(parsed->explicit_port, c.explicit_port) << c.url;
        EXPECT_EQ(parsed->target, c.target) << c.url;
        EXPECT_EQ(parsed->authority(), c.authority) << c.url;
    }
}

// Each refusal must be a WebSocket-kind error; the four port cases cover zero, above 65535, empty
// and non-digit.
TEST(ParseUrl, RefusesUrlsThatCannotBeSentSafely) {
    const std::string_view bad[] = {
        "demo.example.com/path",          // not absolute
        "ftp://host/file",                // scheme
        "ws:///path",                     // no host
        "ws://user:secret@host/",         // user information
        "ws://host:0/", "ws://host:65536/", "ws://host:/", "ws://host:8x/",
        "ws://host/a b",                  // space would split the request line
        "ws://host/a\r\nX-Injected: 1",   // line break would add a header
        "ws://[::1/",
    };
    for (auto url : bad) {
        auto parsed = parse_url(url);
        ASSERT_FALSE(parsed) << url;
        EXPECT_EQ(parsed.error().kind(), model::ErrorKind::WebSocket);
    }
}

// A relative location keeps the scheme and authority of `from`, explicit 8443 included; an
// absolute http or https location becomes ws or wss, and a default port leaves the authority bare.
TEST(ResolveRedirect, RelativeKeepsOriginAbsoluteMapsHttpSchemes) {
    const auto from = parse_url("wss://a.example:8443/start?x=1").value();
    struct Case {
        std::string_view location;
        std::string expected_scheme_authority_target;
    };
    const Case cases[] = {
        {"/next?y=2", "wss a.example:8443 /next?y=2"},
        {"ws://b.example/other", "ws b.example /other"},
        {"https://c.example:9443/", "wss c.example:9443 /"},
        {"http://d.example", "ws d.example /"},
    };
    for (const auto& c : cases) {
        auto next = resolve_redirect(from, c.location);
        ASSERT_TRUE(next) << c.location;
        EXPECT_EQ(next->scheme + " " + next->authority() + " " + next->target, c.expected_scheme_authority_target);
    }
    // A line break inside a relative location and a non-web scheme are both refused.
    EXPECT_FALSE(resolve_redirect(from, "/a\r\nb"));
    EXPECT_FALSE(resolve_redirect(from, "ftp://e.example/"));
}

// Host is rewritten to the target's authority and Origin always passes; Cookie stays only when the
// host matches without regard to case, the port is the same and the scheme does not drop from wss
// to ws. Case four keeps host and port 443 but drops the cookie on the wss to ws step; case five
// goes from ws on default port 80 to wss on explicit port 80 with an uppercase host, so the cookie
// stays and Host shows "A.EXAMPLE:80".
TEST(RedirectHeaders, HostFollowsAndCookieStaysOnlyOnTheSameHostWithoutDowngrade) {
    const std::vector<Header> headers{{"Host", "a.example:8443"}, {"Cookie", "session=s"}, {"Origin", "https://a"}};
    struct Case {
        std::string_view from, to;
        std::vector<Header> expected;
    };
    const Case cases[] = {
        {"wss://a.example:8443/x", "wss://a.example:8443/y",
         {{"Host", "a.example:8443"}, {"Cookie", "session=s"}, {"Origin", "https://a"}}},
        {"wss://a.example:8443/x", "wss://b.example/y", {{"Host", "b.example"}, {"Origin", "https://a"}}},
        {"wss://a.example:8443/x", "wss://a.example:9443/y", {{"Host", "a.example:9443"}, {"Origin", "https://a"}}},
        {"wss://a.example:443/x", "ws://a.example:443/y", {{"Host", "a.example:443"}, {"Origin", "https://a"}}},
        {"ws://a.example/x", "wss://A.EXAMPLE:80/y",
         {{"Host", "A.EXAMPLE:80"}, {"Cookie", "session=s"}, {"Origin", "https://a"}}},
    };
    for (const auto& c : cases) {
        const auto from = parse_url(c.from).value();
        const auto to = parse_url(c.to).value();
        EXPECT_EQ(headers_for_redirect(headers, from, to), c.expected) << c.from << " -> " << c.to;
    }
}

}  // namespace
}  // namespace kelvaro::net
