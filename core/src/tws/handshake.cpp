/*
 * Decodes the server's first reply frame into a ServerHello. It splits the fields, needs exactly
 * two, parses the version and bounds it, then lets check_server_version accept or reject it.
 */
#include "tws/handshake.hpp"

#include <fmt/format.h>

#include "tws/field_reader.hpp"
#include "tws/versions.hpp"

namespace kelvaro::tws {

model::Result<std::optional<ServerHello>> parse_server_hello(std::string_view payload) {
    const auto fields = split_fields(payload);
    // A nullopt tells the caller to keep waiting for another frame.
    if (fields.size() != 2) return std::nullopt;
    const auto version = parse_int64(fields[0]);
    // The upper bound keeps the int cast from overflowing. The error text quotes at most 40
    // characters of the field.
    if (!version || *version < 0 || *version > 1'000'000) {
        return std::unexpected(model::Error::io(
            fmt::format("TWS handshake: server version is not a number: \"{}\"", fields[0].substr(0, 40))));
    }
    // Any error from check_server_version is passed up unchanged.
    auto checked = check_server_version(static_cast<int>(*version));
    if (!checked) return std::unexpected(checked.error());
    return ServerHello{*checked, std::string(fields[1])};
}

}  // namespace kelvaro::tws
