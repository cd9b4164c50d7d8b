#pragma once
#include <string_view>

namespace kelvaro::model {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace kelvaro::model
