/*
 * Checks that a DXtrade base_url sends nothing in clear text to a remote host. validate_base_url
 * trims the URL and matches the scheme in any case. It then cuts the authority at the first "/",
 * "?" or "#" and hands it to authority_is_loopback. That function strips the user information,
 * then tests either a bracketed IPv6 literal or a name or dotted IPv4 address before any port. Any
 * other scheme passes untouched.
 */
#include "config/base_url_check.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "model/text.hpp"

namespace kelvaro::config {
namespace {

constexpr std::string_view kPlainHttpScheme = "http://";
constexpr std::string_view kPlainHttpRefused =
    "base_url: http:// is allowed only for a loopback host (127.0.0.1, ::1, localhost); use https://";

// ASCII only, so the result never depends on the locale.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

bool is_localhost_name(std::string_view host) {
    // The exact length is tested first, so "localhost.example.com" or "localhostx" is not taken
    // for the name.
    return host.size() == 9 && starts_with_ignoring_case(host, "localhost");
}

bool is_loopback_host(std::string_view host) {
    if (is_localhost_name(host)) return true;
    const std::string text(host);
    unsigned char ipv4[4] = {};  // network order: the first octet first
    // inet_pton accepts only four dotted decimal parts, so "127.1" or "127.0.0.1.example.com"
    // returns 0 and is refused.
    return ::inet_pton(AF_INET, text.c_str(), ipv4) == 1 && ipv4[0] == 127;
}

bool is_loopback_ipv6(std::string_view address) {
    const std::string text(address);
    in6_addr ipv6{};
    return ::inet_pton(AF_INET6, text.c_str(), &ipv6) == 1 && std::memcmp(&ipv6, &in6addr_loopback, sizeof ipv6) == 0;
}

// Whether the authority (user information, host, port) names this machine.
bool authority_is_loopback(std::string_view authority) {
    if (const auto at = authority.find('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
        if (authority.find('@') != std::string_view::npos) return false;
    }
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view after = authority.substr(close + 1);
        // "[::1]:8080" passes; "[::1]x" or an unclosed "[::1" fails.
        return (after.empty() || after.starts_with(':')) && is_loopback_ipv6(authority.substr(1, close - 1));
    }
    // Without brackets the host ends at the first ":", so a bare "::1" gives an empty host and
    // fails.
    return is_loopback_host(authority.substr(0, authority.find(':')));
}

}  // namespace

Result<void> validate_base_url(const BrokerConfig& broker) {
    if (broker.broker_type != BrokerType::DxTrade) return {};
    std::string_view url = model::trim(broker.base_url);
    if (!starts_with_ignoring_case(url, kPlainHttpScheme)) return {};
    url.remove_prefix(kPlainHttpScheme.size());
    if (authority_is_loopback(url.substr(0, url.find_first_of("/?#")))) return {};
    return std::unexpected(model::Error::config(std::string(kPlainHttpRefused)));
}

}  // namespace kelvaro::config
