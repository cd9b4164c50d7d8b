#pragma once
// The TOML reader walks its finished tree recursively, so a document with
// keys dotted tens of thousands of levels deep overflows the stack. This
// check bounds the nesting before the reader sees the text.

#include <cstddef>
#include <string_view>

#include "model/error.hpp"

namespace kelvaro::config {

inline constexpr std::size_t kMaxTomlNestingDepth = 256;

// Fails with Error::config when some key or value of the document may sit
// deeper than `max_depth` tables and arrays below the root. The estimate
// never falls short of the real depth; it may exceed it slightly on lines
// that mix dotted keys with nested values.
model::Result<void> check_toml_nesting(std::string_view text,
                                       std::size_t max_depth = kMaxTomlNestingDepth);

}  // namespace kelvaro::config
