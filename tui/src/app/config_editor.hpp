#pragma once
// The settings editor: a popup that edits the connection settings and saves
// them to the configuration file and the credential store.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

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
};
inline constexpr std::size_t kConfigFieldCount = 9;

struct ConfigEditor {
    std::string base_url;
    std::string username;
    std::string password;
    std::string gateway_address;
    std::string client_id;
    std::string account_id;
    std::string debug_log;
    std::string error;
    bool broker_is_ibkr = false;
    bool allow_live = false;
    int focus = kCfgBroker;  // a ConfigField

    bool operator==(const ConfigEditor&) const = default;

    // Builds the editor from the configuration and the stored credentials.
    static ConfigEditor from_config(const config::Config& config);
    // The same with the credentials already at hand: (user name, password), or
    // nothing when the store could not be read (both fields stay empty).
    static ConfigEditor from_config(const config::Config& config,
                                    const std::optional<std::pair<std::string, std::string>>& credentials);
};

void toggle_cfg_field(App& app);
void config_editor_key(App& app, const ui::KeyEvent& key);
void render_config_editor(ui::Buffer& buffer, ui::Rect inner, const App& app);

}  // namespace kelvaro::app
