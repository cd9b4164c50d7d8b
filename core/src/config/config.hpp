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
    // A trading key (hotkey, the form's Enter) pressed again within this many
    // milliseconds of its previous press is ignored: a held key auto-repeats,
    // and only the first press may place an order. 0 switches it off.
    std::uint64_t repeat_guard_ms = 300;
    // An order, close or cancel not sent within this many milliseconds of
    // its key is dropped: a price chosen at the key is not sent much later.
    std::uint64_t order_max_delay_ms = 1000;

    bool operator==(const TuiConfig&) const = default;
};

// The fat-finger guard: limits an order may not pass without an explicit
// second confirmation in the order form (a hotkey never passes them). Each
// is optional; absent means no limit.
struct RiskConfig {
    std::optional<double> max_order_quantity;
    std::optional<double> max_order_value;          // quantity × limit price
    std::optional<double> max_price_distance_pct;  // limit price from the quote, in percent

    bool operator==(const RiskConfig&) const = default;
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

// True for the actions on many orders or positions at once: "cancel_all",
// "cancel_symbol" and "flatten_all". They take no quantity or price offset.
bool is_bulk_action(std::string_view action);

struct Config {
    BrokerConfig broker;
    AccountConfig account;
    TuiConfig tui;
    RiskConfig risk;
    std::vector<HotkeyBinding> hotkeys = default_hotkeys();
    std::optional<std::string> theme;

    // Writes the configuration as TOML to `path`, or to default_config_path()
    // when the path is absent or empty. The file is replaced as a whole: a
    // failed save leaves the previous file as it was. The checks of the
    // loader on hotkeys, risk limits and base_url come first: a configuration
    // that would not load is not written.
    Result<void> save(std::optional<std::string_view> path = std::nullopt) const;

    bool operator==(const Config&) const = default;
};

// $HOME/.config/kelvaro/config.toml; fails when HOME is not set.
Result<std::filesystem::path> default_config_path();

// A configuration as read, with what the reader let pass but the trader
// should see: "unknown key `broker.proxy` at line 9 column 9 is ignored".
struct ConfigRead {
    Config config;
    std::vector<std::string> warnings;
};

// Reads a whole configuration file. A syntax error, a repeated key, a wrong
// type, a missing required key, an unknown broker type, a bad hotkey or risk
// limit, an unknown key in [risk] or a [[hotkeys]] entry (a misspelt limit
// or quantity), or a DXtrade base_url in clear text (http://) to a host that
// is not loopback (validate_base_url in base_url_check.hpp) fails the whole
// text. Any other unknown key is a warning.
Result<ConfigRead> read_config_text(std::string_view toml_text);
// read_config_text without the warnings.
Result<Config> parse_config(std::string_view toml_text);

// Every binding's key text reads (parse_binding_key), can fire and leaves
// the built-in keys alone (check_binding_key); its quantity is finite and
// above 0, its offset finite, and a bulk action (is_bulk_action) has
// neither; else a Config error that names the binding's key. The loader and the save both check it, so a bad binding
// never fires an order.
Result<void> validate_hotkeys(const std::vector<HotkeyBinding>& bindings);
// Every risk limit that is set is a finite number above 0.
Result<void> validate_risk(const RiskConfig& risk);

// The TOML text that Config::save writes; username and password are left out.
Result<std::string> config_to_toml(const Config& config);

}  // namespace kelvaro::config
