#pragma once
// One-pass JSON reading for everything the brokers send: builds the value and
// refuses an object that repeats a key, at any depth.

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "model/error.hpp"

namespace kelvaro::model {

// Deepest nesting of arrays and objects that parse_json_strict accepts. The
// parser and the value's destructor work without recursion, but copying,
// comparing and writing a value recurse once per level (writing takes about
// 2 KB of stack per level under AddressSanitizer); this bound keeps them
// within half a megabyte of stack in every build, and is far above anything
// a broker sends (a handful of levels).
inline constexpr std::size_t kMaxJsonDepth = 256;

// The value of `text`, or Error::json with either the reader's own message
// (syntax, invalid UTF-8, number overflow), "duplicate key `k` at byte N"
// (N counts from 1 and points at the opening quote of the second occurrence)
// or "nesting deeper than 256 levels at byte N".
Result<nlohmann::json> parse_json_strict(std::string_view text);

}  // namespace kelvaro::model
