#include "config/config.hpp"

#include "config/home_dir.hpp"

namespace kelvaro::config {

std::string_view broker_type_text(BrokerType type) {
    switch (type) {
    case BrokerType::DxTrade: return "dxtrade";
    case BrokerType::Ibkr: return "ibkr";
    }
    return "dxtrade";
}

std::vector<HotkeyBinding> default_hotkeys() {
    return {
        {"Shift+!", "limit_buy", 1.0, std::nullopt},
        {"Shift+@", "limit_buy", 2.0, std::nullopt},
        {"Alt+1", "limit_sell", 1.0, 0.05},
        {"Alt+2", "limit_sell", 2.0, 0.05},
        {"Shift+C", "close_half", std::nullopt, std::nullopt},
        {"Shift+X", "close_position", std::nullopt, std::nullopt},
    };
}

Result<std::filesystem::path> default_config_path() {
    std::optional<std::string> home = home_directory();
    if (!home) return std::unexpected(model::Error::config("Cannot determine home directory"));
    return std::filesystem::path(*home) / ".config" / "kelvaro" / "config.toml";
}

}  // namespace kelvaro::config
