#pragma once
// The DXtrade base_url must not carry the password and the session cookies
// in clear text over the network: http:// is accepted only for a host on
// this machine (the bundled simulator, a local tunnel); every other host
// needs https://.

#include "config/config.hpp"

namespace kelvaro::config {

// For a DXtrade broker, refuses an http:// base_url (scheme in any case,
// blanks around the URL ignored) unless its host is loopback: "localhost"
// in any case, a dotted IPv4 address in 127.0.0.0/8, or [::1]. The host is
// the text between "//" and the first "/", "?" or "#", after the user
// information ("user@") and before the port. No other spelling counts as
// loopback ("127.0.0.1.example.com", "127.1", two "@"). The error is a
// Config error that says what to use instead. Other schemes, and the IBKR
// broker (which does not use base_url), pass.
Result<void> validate_base_url(const BrokerConfig& broker);

}  // namespace kelvaro::config
