// Writing the configuration as TOML text. Top-level keys (theme, an empty
// hotkey list) come before the first table header: after a header a bare key
// would belong to that table.

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "config/config.hpp"
#include "config/toml_text.hpp"

namespace kelvaro::config {
namespace {

using model::Error;

// Appends TOML lines to one string and keeps only the first failure. A field that fails is left
// out, but later calls still add their text. finish returns that error in place of the text, so
// callers can write every field without checking each one.
class TomlWriter {
public:
    // Starts a table; `name` is its key path in error texts.
    void header(std::string_view header, std::string name) {
        // A blank line separates tables; the first header gets none, so a file with no top-level
        // keys starts with its header.
        if (!text_.empty()) text_ += '\n';
        text_ += header;
        text_ += '\n';
        // Kept so that error texts name a key as table.key, for example tui.refresh_ms.
        section_ = std::move(name);
    }

    // The value is written exactly as given, so callers must pass text that is already valid TOML,
    // quoted or literal.
    void raw(std::string_view key, std::string_view value) { text_ += fmt::format("{} = {}\n", key, value); }

    void string(std::string_view key, std::string_view value) {
        std::optional<std::string> quoted = toml_string(value);
        // On invalid UTF-8 the key is left out and the error is recorded, so the whole save fails
        // in finish.
        if (!quoted) return fail(fmt::format("invalid UTF-8 in the value of `{}`", key_path(key)));
        raw(key, *quoted);
    }

    void optional_string(std::string_view key, const std::optional<std::string>& value) {
        if (value) string(key, *value);
    }

    void boolean(std::string_view key, bool value) { raw(key, value ? "true" : "false"); }

    void integer(std::string_view key, std::int64_t value) { raw(key, fmt::format("{}", value)); }

    void unsigned_integer(std::string_view key, std::uint64_t value) {
        // TOML integers are signed 64-bit; a larger value would not read back.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(fmt::format("value {} of `{}` is too large for a TOML integer", value, key_path(key)));
        raw(key, fmt::format("{}", value));
    }

    // A whole number is written as an integer ("quantity = 1", as a trader
    // writes it; the reader takes an integer where a number is expected).
    void optional_float(std::string_view key, std::optional<double> value) {
        if (!value) return;
        constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
        // Example: 1.0 is written as "1", 2.5 goes to toml_float, and 1e20 exceeds 2^53, so it
        // stays a float; the bound also keeps the int64 cast in range. NaN and the infinities fail
        // isfinite.
        const bool whole = std::isfinite(*value) && std::trunc(*value) == *value && std::abs(*value) <= kExactIntegers;
        raw(key, whole ? fmt::format("{}", static_cast<std::int64_t>(*value)) : toml_float(*value));
    }

    Result<std::string> finish() {
        // A recorded failure wins over the text, so a partial document is never returned.
        if (error_) return std::unexpected(*error_);
        return std::move(text_);
    }

private:
    std::string key_path(std::string_view key) const {
        // Top-level keys have no section, so their path is the bare key.
        if (section_.empty()) return std::string(key);
        return fmt::format("{}.{}", section_, key);
    }

    void fail(std::string text) {
        if (!error_) error_ = Error::config(std::move(text));
    }

    std::string text_;
    std::string section_;
    std::optional<Error> error_;
};

void write_top_level(TomlWriter& out, const Config& config) {
    if (config.theme) out.string("theme", *config.theme);
    // An empty list is written explicitly, since without [[hotkeys]] tables the key would be
    // absent; it must come before the first header.
    if (config.hotkeys.empty()) out.raw("hotkeys", "[]");
}

void write_broker(TomlWriter& out, const BrokerConfig& broker) {
    out.header("[broker]", "broker");
    // The type name is quoted here directly and does not go through the UTF-8 check in string().
    out.raw("broker_type", fmt::format("\"{}\"", broker_type_text(broker.broker_type)));
    out.string("base_url", broker.base_url);
    out.optional_string("gateway_address", broker.gateway_address);
    if (broker.client_id) out.integer("client_id", *broker.client_id);
    // username and password belong in the credential store: never written.
}

void write_account(TomlWriter& out, const AccountConfig& account) {
    out.header("[account]", "account");
    out.optional_string("id", account.id);
    out.boolean("allow_live", account.allow_live);
}

void write_tui(TomlWriter& out, const TuiConfig& tui) {
    out.header("[tui]", "tui");
    out.unsigned_integer("refresh_ms", tui.refresh_ms);
    out.optional_string("debug_log", tui.debug_log);
    out.unsigned_integer("repeat_guard_ms", tui.repeat_guard_ms);
    out.unsigned_integer("order_max_delay_ms", tui.order_max_delay_ms);
}

void write_risk(TomlWriter& out, const RiskConfig& risk) {
    // When every risk limit equals its default, no [risk] table is written at all.
    if (risk == RiskConfig{}) return;
    out.header("[risk]", "risk");
    out.optional_float("max_order_quantity", risk.max_order_quantity);
    out.optional_float("max_order_value", risk.max_order_value);
    out.optional_float("max_price_distance_pct", risk.max_price_distance_pct);
}

void write_hotkey(TomlWriter& out, const HotkeyBinding& binding, std::size_t index) {
    // Each binding is its own array-of-tables entry, and its index appears in error texts as
    // hotkeys[i].
    out.header("[[hotkeys]]", fmt::format("hotkeys[{}]", index));
    out.string("key", binding.key);
    out.string("action", binding.action);
    out.optional_float("quantity", binding.quantity);
    out.optional_float("price_offset", binding.price_offset);
}

}  // namespace

// The order is required: top-level keys first, then the tables, with the hotkey array tables last.
Result<std::string> config_to_toml(const Config& config) {
    TomlWriter out;
    write_top_level(out, config);
    write_broker(out, config.broker);
    write_account(out, config.account);
    write_tui(out, config.tui);
    write_risk(out, config.risk);
    for (std::size_t i = 0; i < config.hotkeys.size(); ++i) write_hotkey(out, config.hotkeys[i], i);
    return out.finish();
}

}  // namespace kelvaro::config
