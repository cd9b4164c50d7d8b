#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "config/atomic_file.hpp"
#include "config/base_url_check.hpp"
#include "config/config.hpp"
#include "config/debug_log.hpp"
#include "config/private_files.hpp"

namespace kelvaro::config {
namespace {

namespace fs = std::filesystem;
using model::Error;

Result<fs::path> save_target(std::optional<std::string_view> path) {
    if (path && !path->empty()) return fs::path(*path);
    return default_config_path();
}

Result<void> create_parent_directory(const fs::path& target) {
    fs::path parent = target.parent_path();
    if (parent.empty()) return {};
    if (auto made = create_private_directories(parent); !made)
        return std::unexpected(Error::config(
            fmt::format("Failed to create config directory {}: {}", parent.string(), made.error().text())));
    return {};
}

// The text of the file a save replaces; none when there is no regular file
// there or it cannot be read.
std::optional<std::string> previous_text(const fs::path& target) {
    std::error_code error;
    if (!fs::is_regular_file(target, error)) return std::nullopt;
    std::ifstream in(target, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) return std::nullopt;
    return std::move(text).str();
}

// The replaced file is kept beside the new one as "<name>.bak", owner-only,
// so the trader's own text (comments, number forms) is never lost. A file
// that names a user name or password is not copied: those belong in the
// credential store, and the save removes them from the file on purpose. A
// copy that cannot be written does not undo the save; it is logged.
void keep_previous(const fs::path& target, const std::optional<std::string>& previous) {
    if (!previous) return;
    if (previous->find("password") != std::string::npos || previous->find("username") != std::string::npos) return;
    fs::path backup = target;
    backup += ".bak";
    if (auto kept = replace_file(backup, *previous); !kept)
        write_debug_log(fmt::format("could not keep {}: {}\n", backup.string(), kept.error().text()));
}

}  // namespace

Result<void> Config::save(std::optional<std::string_view> path) const {
    if (auto valid = validate_hotkeys(hotkeys); !valid) return valid;
    if (auto valid = validate_risk(risk); !valid) return valid;
    if (auto valid = validate_base_url(broker); !valid) return valid;
    auto target = save_target(path);
    if (!target) return std::unexpected(target.error());
    if (auto directory = create_parent_directory(*target); !directory) return directory;
    auto text = config_to_toml(*this);
    if (!text) return std::unexpected(Error::config("Failed to serialize config: " + text.error().text()));
    const std::optional<std::string> previous = previous_text(*target);
    if (auto written = replace_file(*target, *text); !written)
        return std::unexpected(Error::config(fmt::format("Failed to write {}: {}", target->string(), written.error().text())));
    keep_previous(*target, previous);
    return {};
}

}  // namespace kelvaro::config
