#pragma once
// Checks on header lists before they go on the wire. A value taken from a
// page or a server (a CSRF token, a cookie) must not be able to end the
// header line early and add lines of its own.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "net/header.hpp"

namespace kelvaro::net {

// Compares without regard to ASCII case (header names, host names).
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The first header that cannot be sent as one line (a name that is not an
// HTTP token, or a value holding CR, LF or NUL): a text naming it, or nothing
// when every header is fine.
std::optional<std::string> find_unsendable_header(std::span<const Header> headers);

}  // namespace kelvaro::net
