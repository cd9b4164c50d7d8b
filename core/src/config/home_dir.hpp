#pragma once
// The user's home directory as the environment names it.

#include <optional>
#include <string>

namespace kelvaro::config {

// The value of HOME, or nothing when HOME is unset or empty (an empty HOME
// would silently turn home-relative paths into paths below "/" or the
// working directory).
std::optional<std::string> home_directory();

}  // namespace kelvaro::config
