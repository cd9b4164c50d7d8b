/*
 * Holds the configuration's defaults and the checks that the loader and Config::save share.
 * validate_hotkeys walks the bindings in order and stops at the first failure. For each binding it
 * asks the key parser whether the key text reads and can fire, then checks the action's numbers.
 * validate_risk applies the same finite-and-above-zero rule to each limit that is set.
 * default_config_path joins the home directory with .config/kelvaro/config.toml.
 */
#include "config/config.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "config/home_dir.hpp"
#include "config/hotkey_key.hpp"

namespace kelvaro::config {

std::string_view broker_type_text(BrokerType type) {
    switch (type) {
    case BrokerType::DxTrade: return "dxtrade";
    case BrokerType::Ibkr: return "ibkr";
    }
    // Reached only for a value outside the enumerators; such a value then reads as the default
    // broker type.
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

bool is_bulk_action(std::string_view action) {
    return action == "cancel_all" || action == "cancel_symbol" || action == "flatten_all";
}

Result<void> validate_hotkeys(const std::vector<HotkeyBinding>& bindings) {
    for (const HotkeyBinding& binding : bindings) {
        // A binding that can never fire, or fires on one of the program's
        // own keys, would leave the trader believing in a key that does
        // something else.
        auto key = parse_binding_key(binding.key);
        if (!key) return std::unexpected(key.error());
        if (auto usable = check_binding_key(binding.key, *key); !usable) return usable;
        // A quantity on "flatten_all" reads like a partial close it would
        // never do: such a binding is refused rather than silently ignored.
        if (is_bulk_action(binding.action) && (binding.quantity || binding.price_offset))
            return std::unexpected(model::Error::config(fmt::format(
                "hotkey \"{}\": {} takes no quantity or price_offset", binding.key, binding.action)));
        // Written as a negated test so that NaN fails too, since NaN > 0.0 is false. A quantity of
        // 0 or -1 is refused; an absent one passes.
        if (binding.quantity && !(std::isfinite(*binding.quantity) && *binding.quantity > 0.0))
            return std::unexpected(model::Error::config(fmt::format(
                "hotkey \"{}\": quantity must be a finite number above 0 (got {})", binding.key, *binding.quantity)));
        // Only finiteness is checked: a negative or zero offset, e.g. -0.05, is allowed.
        if (binding.price_offset && !std::isfinite(*binding.price_offset))
            return std::unexpected(model::Error::config(fmt::format(
                "hotkey \"{}\": price_offset must be a finite number (got {})", binding.key, *binding.price_offset)));
    }
    return {};
}

Result<void> validate_risk(const RiskConfig& risk) {
    // Each name feeds only the error text, e.g. "risk.max_order_value must be a finite number
    // above 0 (got 0)".
    for (const auto& [name, value] : {std::pair{"max_order_quantity", risk.max_order_quantity},
                                      std::pair{"max_order_value", risk.max_order_value},
                                      std::pair{"max_price_distance_pct", risk.max_price_distance_pct}}) {
        if (value && !(std::isfinite(*value) && *value > 0.0))
            return std::unexpected(
                model::Error::config(fmt::format("risk.{} must be a finite number above 0 (got {})", name, *value)));
    }
    return {};
}

Result<std::filesystem::path> default_config_path() {
    std::optional<std::string> home = home_directory();
    // A missing home directory is a Config error, not an I/O one.
    if (!home) return std::unexpected(model::Error::config("Cannot determine home directory"));
    return std::filesystem::path(*home) / ".config" / "kelvaro" / "config.toml";
}

}  // namespace kelvaro::config
