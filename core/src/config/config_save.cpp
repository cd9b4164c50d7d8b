#include <fmt/format.h>

#include "config/atomic_file.hpp"
#include "config/base_url_check.hpp"
#include "config/config.hpp"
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
    if (auto written = replace_file(*target, *text); !written)
        return std::unexpected(Error::config(fmt::format("Failed to write {}: {}", target->string(), written.error().text())));
    return {};
}

}  // namespace kelvaro::config
