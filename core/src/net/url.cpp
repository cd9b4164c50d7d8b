/*
 * Parses absolute http, https, ws and wss URLs into a ParsedUrl and percent-encodes query values.
 * parse_url refuses spaces and control bytes anywhere in the text, lowercases the scheme and cuts
 * off the fragment. It hands the text before the first '/' or '?' to parse_authority for host and
 * port, and keeps the rest as the request target. authority() rebuilds the Host form from those
 * fields. resolve_redirect either reuses parse_url or, for a Location starting with a single '/',
 * copies the old URL and replaces only its target.
 */
#include "net/url.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace kelvaro::net {

namespace {

bool is_unreserved(unsigned char c) {
    // Passing an unsigned char keeps std::isalnum's argument inside its defined range for bytes
    // above 0x7f.
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

bool has_unsafe_byte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // 0x00-0x20 covers the control characters and the space, and 0x7f is DEL; bytes above 0x7f
        // pass.
        return byte <= 0x20 || byte == 0x7f;
    });
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

std::uint16_t default_port(std::string_view scheme) {
    // Every other scheme gets 80, so http and ws share it.
    return scheme == "https" || scheme == "wss" ? 443 : 80;
}

model::Error url_error(std::string_view url, std::string_view why) {
    return model::error_from_websocket(fmt::format("invalid URL \"{}\": {}", url, why));
}

// Splits "host", "host:port", "[v6]" or "[v6]:port" into `parsed`.
model::Result<void> parse_authority(std::string_view url, std::string_view authority, ParsedUrl& parsed) {
    // The '@' check runs over the whole authority before any split, so "user@host" and "a@b:1"
    // both fail.
    if (authority.find('@') != std::string_view::npos)
        return std::unexpected(url_error(url, "user information is not allowed"));
    std::optional<std::string_view> port_text;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::unexpected(url_error(url, "unclosed IPv6 address"));
        // For "[::1]:8080", close is 4, so host is "::1" and rest is ":8080".
        parsed.host = std::string(authority.substr(1, close - 1));
        const auto rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return std::unexpected(url_error(url, "bad text after IPv6 address"));
        if (!rest.empty()) port_text = rest.substr(1);
    } else {
        const auto colon = authority.find(':');
        // Without a colon, substr(0, npos) keeps the whole authority. For "example.com:" the port
        // text is empty, and the port check below refuses it.
        parsed.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
    }
    if (parsed.host.empty()) return std::unexpected(url_error(url, "no host"));
    // The default port is stored before the explicit one is parsed, so a URL without a port still
    // carries 80 or 443 while explicit_port stays false.
    parsed.port = default_port(parsed.scheme);
    if (!port_text) return {};
    unsigned value = 0;
    const char* first = port_text->data();
    const char* last = first + port_text->size();
    const auto [end, ec] = std::from_chars(first, last, value);
    // from_chars accepts no sign, and end != last refuses trailing text such as "80a". "0" and
    // "65536" fail the range check, while "0080" gives 80.
    if (first == last || ec != std::errc{} || end != last || value == 0 || value > 65535)
        return std::unexpected(url_error(url, "bad port"));
    parsed.port = static_cast<std::uint16_t>(value);
    parsed.explicit_port = true;
    return {};
}

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0f];
        }
    }
    return out;
}

std::string ParsedUrl::authority() const {
    // Built with reserve and append: g++ 12 at -O3 cannot see the bound of
    // a "[" + host concatenation and warns about the memcpy it inlines.
    const bool v6 = host.find(':') != std::string::npos;
    const std::string port_text = explicit_port ? std::to_string(port) : std::string();
    std::string out;
    // The 3 spare bytes hold '[', ']' and ':'.
    out.reserve(host.size() + port_text.size() + 3);
    // A ':' in host can only come from a bracketed literal, because parse_authority splits an
    // unbracketed authority at its first colon.
    if (v6) out.push_back('[');
    out.append(host);
    if (v6) out.push_back(']');
    if (explicit_port) {
        out.push_back(':');
        out.append(port_text);
    }
    return out;
}

model::Result<ParsedUrl> parse_url(std::string_view url) {
    if (has_unsafe_byte(url)) return std::unexpected(url_error(url, "space or control character"));
    const auto separator = url.find("://");
    if (separator == std::string_view::npos) return std::unexpected(url_error(url, "not an absolute URL"));
    ParsedUrl parsed;
    // Only the scheme is lowered; the host keeps its case.
    parsed.scheme = lower(url.substr(0, separator));
    if (parsed.scheme != "http" && parsed.scheme != "https" && parsed.scheme != "ws" && parsed.scheme != "wss")
        return std::unexpected(url_error(url, "unsupported scheme"));

    std::string_view rest = url.substr(separator + 3);
    rest = rest.substr(0, rest.find('#'));
    const auto target_start = rest.find_first_of("/?");
    if (auto done = parse_authority(url, rest.substr(0, target_start), parsed); !done)
        return std::unexpected(done.error());
    if (target_start == std::string_view::npos) {
        parsed.target = "/";
    } else {
        const auto target = rest.substr(target_start);
        parsed.target = target.starts_with('?') ? "/" + std::string(target) : std::string(target);
    }
    return parsed;
}

model::Result<ParsedUrl> resolve_redirect(const ParsedUrl& from, std::string_view location) {
    // A Location starting with "//" goes to parse_url, which needs "://" and so refuses it, as it
    // refuses a bare path such as "next".
    if (location.starts_with('/') && !location.starts_with("//")) {
        if (has_unsafe_byte(location)) return std::unexpected(url_error(location, "space or control character"));
        ParsedUrl next = from;
        // The new path and query replace target, minus any fragment; scheme, host, port and
        // explicit_port stay those of `from`.
        next.target = std::string(location.substr(0, location.find('#')));
        return next;
    }
    auto next = parse_url(location);
    if (!next) return next;
    // The mapping keeps the TLS choice, so a redirect to an https URL still connects over TLS.
    if (next->scheme == "http") next->scheme = "ws";
    if (next->scheme == "https") next->scheme = "wss";
    return next;
}

}  // namespace kelvaro::net
