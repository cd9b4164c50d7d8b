#pragma once
// Undoing the \uXXXX escapes with which the server writes non-ASCII
// characters in free-text fields (error texts, long names, account lists).

#include <string>
#include <string_view>

namespace kelvaro::tws {

// Each "\u" followed by four hex digits becomes the character in UTF-8; a
// surrogate pair becomes one character. Anything else, including a
// malformed escape or a lone surrogate, is kept as it stands.
std::string unescape_unicode(std::string_view text);

}  // namespace kelvaro::tws
