#pragma once
// An IO Error for a failed C call: what was being done, and errno's text.

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "model/error.hpp"

namespace kelvaro::bench {

inline model::Error os_error(std::string_view what, int errno_value = errno) {
    return model::Error::io(std::string(what) + ": " + std::error_code(errno_value, std::generic_category()).message());
}

}  // namespace kelvaro::bench
