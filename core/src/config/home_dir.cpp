/*
 * Reads HOME from the environment, treating an empty value like an unset one.
 */
#include "config/home_dir.hpp"

#include <cstdlib>

namespace kelvaro::config {

std::optional<std::string> home_directory() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return std::string(home);
}

}  // namespace kelvaro::config
