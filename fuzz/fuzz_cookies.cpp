// The session cookie jar: the input is the header list of an answer, one
// "Name: value" per line. Every Set-Cookie header (any case) is counted, and
// the jar's Cookie header and the names text of it are built.

#include <cstdint>
#include <vector>

#include "dxtrade/cookie_jar.hpp"
#include "fuzz_check.hpp"

namespace {

std::vector<kelvaro::net::Header> header_lines(std::string_view text) {
    std::vector<kelvaro::net::Header> headers;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            headers.push_back({std::string(line), ""});
        else
            headers.push_back({std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return headers;
}

bool is_set_cookie_name(std::string_view name) {
    constexpr std::string_view kName = "set-cookie";
    if (name.size() != kName.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((name[i] >= 'A' && name[i] <= 'Z' ? name[i] - 'A' + 'a' : name[i]) != kName[i]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvaro::dxtrade;
    const std::string_view text = kelvaro::fuzz::as_text(data, size);
    const auto headers = header_lines(text);
    std::size_t set_cookies = 0;
    for (const auto& header : headers) set_cookies += is_set_cookie_name(header.name) ? 1 : 0;
    CookieJar jar;
    kelvaro::fuzz::check(jar.merge_from_response(headers) == set_cookies, "every Set-Cookie header is counted");
    const std::string cookie_header = jar.to_header_string();
    kelvaro::fuzz::check(jar.empty() == cookie_header.empty(), "an empty jar and only it sends no cookies");
    (void)cookie_names_text(cookie_header);
    (void)cookie_names_text(text);
    return 0;
}
