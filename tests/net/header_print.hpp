#pragma once
// Readable test failure output for header lists.

#include <ostream>

#include "net/header.hpp"

namespace kelvaro::net {

inline void PrintTo(const Header& header, std::ostream* out) { *out << header.name << ": " << header.value; }

}  // namespace kelvaro::net
