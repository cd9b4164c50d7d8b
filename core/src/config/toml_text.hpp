#pragma once
// TOML spellings of single values, for writing a document that the TOML
// reader gives back exactly.

#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::config {

// A basic string in double quotes with quotes, backslashes and control
// characters escaped; nothing when the text is not valid UTF-8 (TOML
// documents are UTF-8, so such text cannot be written faithfully).
std::optional<std::string> toml_string(std::string_view text);

// The shortest text that reads back as the same double, always with a
// fraction or an exponent so that it reads back as a float; inf, -inf and
// nan in TOML's spelling.
std::string toml_float(double value);

}  // namespace kelvaro::config
