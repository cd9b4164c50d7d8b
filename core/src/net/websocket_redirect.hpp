#pragma once
// How the upgrade request changes when the server redirects it.

#include <vector>

#include "net/header.hpp"
#include "net/url.hpp"

namespace kelvaro::net {

// The header list for the request to `to` after `from` answered with a
// redirect: the Host entry names the new authority; a Cookie entry is
// dropped when the host changes or the redirect leaves TLS, so session
// cookies never reach another host or travel in clear. Order is kept.
std::vector<Header> headers_for_redirect(std::vector<Header> headers, const ParsedUrl& from, const ParsedUrl& to);

}  // namespace kelvaro::net
