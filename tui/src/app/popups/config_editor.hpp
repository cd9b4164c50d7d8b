#pragma once
// The settings editor: a popup that edits the connection settings and saves
// them to the configuration file and the credential store.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "ui/buffer.hpp"
#include "ui/key.hpp"
#include "ui/rect.hpp"

namespace kelvaro::app {

struct App;

// The editor's fields, in their order on screen; `ConfigEditor::focus` holds one.
enum ConfigField : int {
    kCfgBroker = 0,
    kCfgBaseUrl = 1,
    kCfgUsername = 2,
    kCfgPassword = 3,
    kCfgGateway = 4,
    kCfgClientId = 5,
    kCfgAccount = 6,
    kCfgAllowLive = 7,
    kCfgDebugLog = 8,
    kCfgMaxQuantity = 9,
    kCfgMaxValue = 10,
    kCfgMaxDistance = 11,
};
inline constexpr std::size_t kConfigFieldCount = 12;

struct ConfigEditor {
    std::string base_url;
    std::string username;
    std::string password;
    std::string gateway_address;
    std::string client_id;
    std::string account_id;
    std::string debug_log;
    // The [risk] limits as typed; empty means no limit.
    std::string max_order_quantity;
    std::string max_order_value;
    std::string max_price_distance_pct;
    std::string error;
    bool broker_is_ibkr = false;
    bool allow_live = false;
    // False when the credential store could not be read: the empty user name
    // and password then mean "unknown", and saving keeps the stored ones
    // unless the trader types both anew.
    bool credentials_loaded = true;
    int focus = kCfgBroker;  // a ConfigField
    // The values as the editor opened (value_texts): Enter saves only when
    // they changed. Empty for an editor not built from a configuration.
    std::vector<std::string> opened_values;

    bool operator==(const ConfigEditor&) const = default;

    // Every value the trader can change, as text, in the fields' order.
    std::vector<std::string> value_texts() const;

    // Builds the editor from the configuration and the stored credentials.
    static ConfigEditor from_config(const config::Config& config);
    // The same with the credentials already at hand: (user name, password), or
    // nothing when the store could not be read (both fields stay empty).
    static ConfigEditor from_config(const config::Config& config,
                                    const std::optional<std::pair<std::string, std::string>>& credentials);
};

void toggle_cfg_field(App& app);
void config_editor_key(App& app, const ui::KeyEvent& key);
// Pasted text goes into the focused text field as if typed (control
// characters dropped); on the broker and allow-live lines it is dropped.
void config_editor_paste(App& app, std::string_view text);
void render_config_editor(ui::Buffer& buffer, ui::Rect inner, const App& app);

}  // namespace kelvaro::app
