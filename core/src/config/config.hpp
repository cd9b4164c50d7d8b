#pragma once
// The configuration file: its records, their defaults, reading them from TOML
// text and writing them back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/error.hpp"

namespace kelvaro::config {

using model::Result;

enum class BrokerType { DxTrade, Ibkr };

// The configuration text of a broker type: "dxtrade" or "ibkr".
std::string_view broker_type_text(BrokerType type);

struct BrokerConfig {
    BrokerType broker_type = BrokerType::DxTrade;
    std::string base_url;
    std::optional<std::string> gateway_address;
    std::optional<std::int32_t> client_id;
    // Read from the file only; moved to the credential store at start and
    // never written back.
    std::optional<std::string> username;
    std::optional<std::string> password;

    bool operator==(const BrokerConfig&) const = default;
};

struct AccountConfig {
    std::optional<std::string> id;
    bool allow_live = false;

    bool operator==(const AccountConfig&) const = default;
};

struct TuiConfig {
    std::uint64_t refresh_ms = 100;
    // A leading "~/" stands for the home directory.
    std::optional<std::string> debug_log;

    bool operator==(const TuiConfig&) const = default;
};

struct HotkeyBinding {
    std::string key;
    std::string action;
    std::optional<double> quantity;
    std::optional<double> price_offset;

    bool operator==(const HotkeyBinding&) const = default;
};

// The hotkey table used when the file has no `hotkeys` key.
std::vector<HotkeyBinding> default_hotkeys();

struct Config {
    BrokerConfig broker;
    AccountConfig account;
    TuiConfig tui;
    std::vector<HotkeyBinding> hotkeys = default_hotkeys();
    std::optional<std::string> theme;

    // Writes the configuration as TOML to `path`, or to default_config_path()
    // when the path is absent or empty. The file is replaced as a whole: a
    // failed save leaves the previous file as it was.
    Result<void> save(std::optional<std::string_view> path = std::nullopt) const;

    bool operator==(const Config&) const = default;
};

// $HOME/.config/kelvaro/config.toml; fails when HOME is not set.
Result<std::filesystem::path> default_config_path();

// Reads a whole configuration file. Unknown keys are ignored; a syntax error,
// a repeated key, a wrong type, a missing required key or an unknown broker
// type fails the whole text.
Result<Config> parse_config(std::string_view toml_text);

// The TOML text that Config::save writes; username and password are left out.
Result<std::string> config_to_toml(const Config& config);

}  // namespace kelvaro::config
