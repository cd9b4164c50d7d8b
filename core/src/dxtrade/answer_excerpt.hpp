#pragma once
// Server answers quoted in trace lines are cut to their first 500 bytes, so a
// large or hostile body never floods the log.

#include <string>
#include <string_view>

namespace kelvaro::dxtrade {

inline std::string first_500(std::string_view text) { return std::string(text.substr(0, 500)); }

}  // namespace kelvaro::dxtrade
