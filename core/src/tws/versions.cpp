/*
 * Accepts a negotiated server version only inside the supported span and returns it unchanged; any
 * other version becomes an error that names it.
 */
#include "tws/versions.hpp"

#include <fmt/format.h>

namespace kelvaro::tws {

model::Result<int> check_server_version(int version) {
    if (version < kMinSupportedVersion || version > kMaxSupportedVersion) {
        return std::unexpected(model::Error::io(fmt::format(
            "unsupported TWS/Gateway server version {} (need {}..{})", version, kMinSupportedVersion,
            kMaxSupportedVersion)));
    }
    return version;
}

}  // namespace kelvaro::tws
