// The settings editor's behaviour: building it from the configuration, keys,
// focus order and saving.

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <string_view>

#include "app/app.hpp"
#include "app/popups/config_editor.hpp"
#include "config/base_url_check.hpp"
#include "config/credentials.hpp"
#include "config/debug_log.hpp"
#include "model/text.hpp"

namespace kelvaro::app {
namespace {

// Tab order; fields 1 to 3 belong to DXtrade, 4 and 5 to IBKR. A focus outside
// the fields goes back to the broker line.
int next_field(int focus, bool ibkr) {
    static constexpr std::array<int, kConfigFieldCount> next{
        kCfgBaseUrl, kCfgUsername,   kCfgPassword,    kCfgAccount,     kCfgClientId, kCfgAccount,
        kCfgAllowLive, kCfgDebugLog, kCfgMaxQuantity, kCfgMaxValue, kCfgMaxDistance, kCfgBroker};
    if (focus == kCfgBroker) return ibkr ? kCfgGateway : kCfgBaseUrl;
    if (focus < 0 || static_cast<std::size_t>(focus) >= kConfigFieldCount) return kCfgBroker;
    return next[static_cast<std::size_t>(focus)];
}

int previous_field(int focus, bool ibkr) {
    static constexpr std::array<int, kConfigFieldCount> previous{
        kCfgMaxDistance, kCfgBroker,  kCfgBaseUrl,  kCfgUsername, kCfgBroker,      kCfgGateway,
        kCfgPassword,    kCfgAccount, kCfgAllowLive, kCfgDebugLog, kCfgMaxQuantity, kCfgMaxValue};
    if (focus == kCfgAccount) return ibkr ? kCfgClientId : kCfgPassword;
    if (focus < 0 || static_cast<std::size_t>(focus) >= kConfigFieldCount) return kCfgBroker;
    return previous[static_cast<std::size_t>(focus)];
}

// The text field that has the focus; none on the broker and allow-live lines.
std::string* focused_text(ConfigEditor& editor) {
    switch (editor.focus) {
    case kCfgBaseUrl: return &editor.base_url;
    case kCfgUsername: return &editor.username;
    case kCfgPassword: return &editor.password;
    case kCfgGateway: return &editor.gateway_address;
    case kCfgClientId: return &editor.client_id;
    case kCfgAccount: return &editor.account_id;
    case kCfgDebugLog: return &editor.debug_log;
    case kCfgMaxQuantity: return &editor.max_order_quantity;
    case kCfgMaxValue: return &editor.max_order_value;
    case kCfgMaxDistance: return &editor.max_price_distance_pct;
    default: return nullptr;
    }
}

void type_editor_char(App& app, char32_t ch) {
    ConfigEditor& editor = app.config_editor;
    if (editor.focus == kCfgBroker || editor.focus == kCfgAllowLive) {
        if (ch == U' ') toggle_cfg_field(app);
        return;
    }
    if (editor.focus == kCfgClientId && !(ch >= U'0' && ch <= U'9')) return;
    const bool risk_field = editor.focus == kCfgMaxQuantity || editor.focus == kCfgMaxValue || editor.focus == kCfgMaxDistance;
    if (risk_field && !((ch >= U'0' && ch <= U'9') || ch == U'.')) return;
    if (std::string* text = focused_text(editor)) model::append_utf8(*text, ch);
}

std::string trimmed(std::string_view text) { return std::string(model::trim(text)); }

// An optional "+" or "-", then decimal digits only, within the signed 32-bit range.
std::optional<std::int32_t> parse_client_id(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The error text when a required broker field is empty, when the DXtrade URL
// would send the password in clear text, or when unread credentials were
// only half typed.
std::optional<std::string> broker_refusal(const ConfigEditor& editor) {
    if (editor.broker_is_ibkr) {
        if (trimmed(editor.gateway_address).empty()) return "Gateway address is required.";
        return std::nullopt;
    }
    if (trimmed(editor.base_url).empty()) return "URL is required";
    // Refused here, before the keyring is written or the URL is taken into
    // the running configuration, where a connect would use it at once.
    config::BrokerConfig entered{.broker_type = config::BrokerType::DxTrade, .base_url = trimmed(editor.base_url)};
    if (auto valid = config::validate_base_url(entered); !valid) return valid.error().text();
    const bool typed_both = !editor.username.empty() && !editor.password.empty();
    if (!editor.credentials_loaded && !typed_both && (!editor.username.empty() || !editor.password.empty()))
        return "Type both user name and password (the stored ones could not be read)";
    return std::nullopt;
}

// The DXtrade user name and password to store. Credentials that could not be
// read are never overwritten with blanks: they are stored only when typed anew.
std::optional<std::pair<std::string, std::string>> credentials_to_store(const ConfigEditor& editor) {
    if (editor.broker_is_ibkr) return std::nullopt;
    const bool typed_both = !editor.username.empty() && !editor.password.empty();
    if (!editor.credentials_loaded && !typed_both) return std::nullopt;
    return std::pair{editor.username, editor.password};
}

// The broker section from the editor (already checked by broker_refusal).
void apply_broker(App& app) {
    const ConfigEditor& editor = app.config_editor;
    config::BrokerConfig& broker = app.config.broker;
    if (editor.broker_is_ibkr) {
        broker.broker_type = config::BrokerType::Ibkr;
        broker.gateway_address = trimmed(editor.gateway_address);
        broker.client_id = parse_client_id(trimmed(editor.client_id));
        broker.base_url.clear();
        return;
    }
    broker.broker_type = config::BrokerType::DxTrade;
    broker.base_url = trimmed(editor.base_url);
    broker.gateway_address.reset();
    broker.client_id.reset();
}

void apply_account_and_log(App& app) {
    const ConfigEditor& editor = app.config_editor;
    std::string account = trimmed(editor.account_id);
    app.config.account.id = account.empty() ? std::nullopt : std::optional(std::move(account));
    app.config.account.allow_live = editor.allow_live;
    std::string debug_log = trimmed(editor.debug_log);
    if (debug_log.empty()) {
        app.config.tui.debug_log.reset();  // a log that is open stays open
    } else {
        config::init_debug_log(debug_log);
        app.config.tui.debug_log = std::move(debug_log);
    }
}

// One [risk] limit from its text: empty is no limit; anything but a finite
// number above 0 is refused with the limit's name.
std::optional<std::string> read_limit(std::string_view text, std::string_view name, std::optional<double>& limit) {
    const std::string_view trimmed_text = model::trim(text);
    if (trimmed_text.empty()) {
        limit.reset();
        return std::nullopt;
    }
    const auto value = model::parse_decimal(trimmed_text);
    if (!value || !(*value > 0.0)) return fmt::format("{} must be a number above 0", name);
    limit = value;
    return std::nullopt;
}

std::optional<std::string> apply_risk(App& app) {
    const ConfigEditor& editor = app.config_editor;
    config::RiskConfig risk;
    for (auto refused : {read_limit(editor.max_order_quantity, "Max quantity", risk.max_order_quantity),
                         read_limit(editor.max_order_value, "Max value", risk.max_order_value),
                         read_limit(editor.max_price_distance_pct, "Max distance %", risk.max_price_distance_pct)})
        if (refused) return refused;
    app.config.risk = risk;
    return std::nullopt;
}

// The rest of a save once the credentials are stored: the file is written
// and the editor closes.
void finish_save(App& app) {
    apply_broker(app);
    apply_account_and_log(app);
    if (auto saved = app.config.save(); !saved) {
        app.config_editor.error = fmt::format("Save error: {}", saved.error().render());
        return;
    }
    app.mode = Mode::Normal;
    app.set_status(app.connected() ? "Config saved — reconnect to apply" : "Config saved");
}

// Enter. The file written is always the default configuration path, also when
// the program was started with a configuration file elsewhere. The keyring
// (which may take seconds) is written on the broker worker.
void save(App& app) {
    if (app.config_editor.value_texts() == app.config_editor.opened_values) {
        app.mode = Mode::Normal;
        app.set_status("No change — config not saved");
        return;
    }
    if (std::optional<std::string> refused = apply_risk(app)) {
        app.config_editor.error = std::move(*refused);
        return;
    }
    if (std::optional<std::string> refused = broker_refusal(app.config_editor)) {
        app.config_editor.error = std::move(*refused);
        return;
    }
    auto credentials = credentials_to_store(app.config_editor);
    if (!credentials) {
        finish_save(app);
        return;
    }
    app.config_editor.error = "Saving…";
    app.worker.submit("Store the credentials", [credentials = std::move(*credentials)]() -> BrokerWorker::Completion {
        auto stored = config::save_credentials(credentials.first, credentials.second);
        return [stored = std::move(stored)](App& screen) {
            if (screen.mode != Mode::ConfigEditor) return;
            if (!stored) {
                screen.config_editor.error = fmt::format("Keyring error: {}", stored.error().render());
                return;
            }
            screen.config_editor.error.clear();
            finish_save(screen);
        };
    }, app);
}

}  // namespace

ConfigEditor ConfigEditor::from_config(const config::Config& config) {
    auto credentials = config::load_credentials();
    return from_config(config, credentials ? std::optional(std::move(*credentials)) : std::nullopt);
}

ConfigEditor ConfigEditor::from_config(const config::Config& config,
                                       const std::optional<std::pair<std::string, std::string>>& credentials) {
    ConfigEditor editor;
    if (credentials) {
        editor.username = credentials->first;
        editor.password = credentials->second;
    } else {
        editor.credentials_loaded = false;
    }
    editor.broker_is_ibkr = config.broker.broker_type == config::BrokerType::Ibkr;
    editor.base_url = config.broker.base_url;
    editor.gateway_address = config.broker.gateway_address.value_or("");
    editor.client_id = config.broker.client_id ? std::to_string(*config.broker.client_id) : std::string();
    editor.account_id = config.account.id.value_or("");
    editor.allow_live = config.account.allow_live;
    editor.debug_log = config.tui.debug_log.value_or("");
    const auto limit_text = [](std::optional<double> limit) { return limit ? fmt::format("{}", *limit) : std::string(); };
    editor.max_order_quantity = limit_text(config.risk.max_order_quantity);
    editor.max_order_value = limit_text(config.risk.max_order_value);
    editor.max_price_distance_pct = limit_text(config.risk.max_price_distance_pct);
    editor.opened_values = editor.value_texts();
    return editor;
}

std::vector<std::string> ConfigEditor::value_texts() const {
    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    return {flag(broker_is_ibkr), base_url,   username,           password,        gateway_address,
            client_id,            account_id, flag(allow_live),   debug_log,       max_order_quantity,
            max_order_value,      max_price_distance_pct};
}

void toggle_cfg_field(App& app) {
    ConfigEditor& editor = app.config_editor;
    if (editor.focus == kCfgBroker) editor.broker_is_ibkr = !editor.broker_is_ibkr;
    if (editor.focus == kCfgAllowLive) editor.allow_live = !editor.allow_live;
}

void config_editor_paste(App& app, std::string_view text) {
    ConfigEditor& editor = app.config_editor;
    if (editor.focus == kCfgBroker || editor.focus == kCfgAllowLive) return;
    for (const char32_t ch : model::decode_utf8(text))
        if (ch >= U' ' && ch != U'\x7f') type_editor_char(app, ch);
}

void config_editor_key(App& app, const ui::KeyEvent& key) {
    ConfigEditor& editor = app.config_editor;
    switch (key.code.key) {
    case ui::Key::Char: type_editor_char(app, key.code.ch); break;
    case ui::Key::Backspace:
        if (std::string* text = focused_text(editor)) model::erase_last_utf8(*text);
        break;
    case ui::Key::Left:
    case ui::Key::Right: toggle_cfg_field(app); break;
    case ui::Key::Tab:
        editor.focus = (key.modifiers & ui::Shift) != 0 ? previous_field(editor.focus, editor.broker_is_ibkr)
                                                         : next_field(editor.focus, editor.broker_is_ibkr);
        editor.error.clear();
        break;
    case ui::Key::Enter: save(app); break;
    case ui::Key::Esc: app.mode = Mode::Normal; break;
    default: break;
    }
}

}  // namespace kelvaro::app
