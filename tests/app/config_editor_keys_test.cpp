// The settings editor: building it, keys and focus order, and saving to the
// default configuration file and the credential store.

#include <gtest/gtest.h>

#include <climits>

#include "app/popups/config_editor.hpp"
#include "config/credentials.hpp"
#include "model/text.hpp"
#include "scripted_broker.hpp"
#include "support/subprocess.hpp"

namespace kelvaro::app {
namespace {

using namespace testing;
using config::test_support::read_file;
using config::test_support::write_file;

// Sends one key straight to config_editor_key; type_into_editor sends one character key per
// char32_t, so "ä" arrives as a single key.
void press(App& app, ui::KeyEvent key) { config_editor_key(app, key); }
void type_into_editor(App& app, std::u32string_view text) {
    for (char32_t c : text) press(app, ch(c));
}

// The file a save writes under the temporary home; tests check whether it exists and what it
// holds.
std::filesystem::path default_config_file(const TempHome& home) {
    return home.path() / ".config" / "kelvaro" / "config.toml";
}

// On a parse failure the test is marked failed with the rendered error, and a default Config is
// returned so the caller's later checks still run on a value.
config::Config saved_config(const TempHome& home) {
    auto parsed = config::parse_config(read_file(default_config_file(home)));
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().render());
    return parsed ? *parsed : config::Config{};
}

// from_config turns each setting into editable text (client id -5 becomes "-5"), takes the
// credential pair for the user name and password fields, and starts with focus 0 and no error.
TEST(ConfigEditorFromConfig, CopiesTheSettingsAndTheStoredCredentials) {
    config::Config ibkr;
    ibkr.broker.broker_type = config::BrokerType::Ibkr;
    ibkr.broker.base_url = "https://old.example";
    ibkr.broker.gateway_address = "127.0.0.1:4002";
    ibkr.broker.client_id = -5;
    ibkr.account.id = "U123";
    ibkr.account.allow_live = true;
    ibkr.tui.debug_log = "~/kelvaro.log";
    ConfigEditor editor = ConfigEditor::from_config(ibkr, std::pair{std::string("trader"), std::string("s3cret")});
    EXPECT_TRUE(editor.broker_is_ibkr);
    EXPECT_EQ(editor.base_url, "https://old.example");
    EXPECT_EQ(editor.gateway_address, "127.0.0.1:4002");
    EXPECT_EQ(editor.client_id, "-5");
    EXPECT_EQ(editor.account_id, "U123");
    EXPECT_TRUE(editor.allow_live);
    EXPECT_EQ(editor.debug_log, "~/kelvaro.log");
    EXPECT_EQ(editor.username, "trader");
    EXPECT_EQ(editor.password, "s3cret");
    EXPECT_EQ(editor.focus, 0);
    EXPECT_EQ(editor.error, "");

    // A default configuration with no credentials leaves every optional field as an empty string.
    ConfigEditor plain = ConfigEditor::from_config(config::Config{}, std::nullopt);
    EXPECT_FALSE(plain.broker_is_ibkr);
    EXPECT_EQ(plain.gateway_address, "");
    EXPECT_EQ(plain.client_id, "");
    EXPECT_EQ(plain.account_id, "");
    EXPECT_EQ(plain.debug_log, "");
    EXPECT_EQ(plain.username, "");
    EXPECT_EQ(plain.password, "");
}

// The broker chosen, the modifier held with Tab, and the focus expected after each press, starting
// from 0.
struct CycleCase {
    bool ibkr;
    std::uint8_t modifiers;
    std::vector<int> visits;
};

// The lists show DxTrade visiting 1, 2, 3 and skipping 4, 5, and IBKR doing the reverse; both then
// share 6 to 11 and wrap to 0, and Shift walks the same cycle backwards. Each list ends at 0, so
// its length is exactly one round.
TEST(ConfigEditorKeys, TabFollowsTheCycleOfTheChosenBroker) {
    for (const CycleCase& c : std::vector<CycleCase>{
             {false, ui::NoModifier, {1, 2, 3, 6, 7, 8, 9, 10, 11, 0}},
             {true, ui::NoModifier, {4, 5, 6, 7, 8, 9, 10, 11, 0}},
             {false, ui::Shift, {11, 10, 9, 8, 7, 6, 3, 2, 1, 0}},
             {true, ui::Shift, {11, 10, 9, 8, 7, 6, 5, 4, 0}},
         }) {
        // A fresh App for each case, so every round starts at focus 0.
        App app;
        app.mode = Mode::ConfigEditor;
        app.config_editor.broker_is_ibkr = c.ibkr;
        std::vector<int> visits;
        for (std::size_t i = 0; i < c.visits.size(); ++i) {
            press(app, named(ui::Key::Tab, c.modifiers));
            visits.push_back(app.config_editor.focus);
        }
        EXPECT_EQ(visits, c.visits) << "ibkr " << c.ibkr << " shift " << int(c.modifiers);
    }
}

// Space on the broker line picks IBKR, so Tab goes to 4 rather than 1; Shift+Tab returns to 0,
// where Left picks DxTrade again and the next Tab lands on 1.
TEST(ConfigEditorKeys, FlippingTheBrokerChangesTheNextTab) {
    App app;
    press(app, ch(U' '));
    EXPECT_TRUE(app.config_editor.broker_is_ibkr);
    press(app, named(ui::Key::Tab));
    EXPECT_EQ(app.config_editor.focus, 4);
    press(app, named(ui::Key::Tab, ui::Shift));
    press(app, named(ui::Key::Left));
    EXPECT_FALSE(app.config_editor.broker_is_ibkr);
    press(app, named(ui::Key::Tab));
    EXPECT_EQ(app.config_editor.focus, 1);
}

// Each focus has its own filter: the broker line takes no text at all, the URL and debug log keep
// spaces, the password keeps UTF-8, and the client id keeps only digits here ("2a0 -0+1" leaves
// "2001", dropping the letter, the space and both signs).
TEST(ConfigEditorKeys, TypingFollowsEachFieldsRules) {
    App app;
    ConfigEditor& editor = app.config_editor;
    type_into_editor(app, U"ab");  // the broker line takes no text
    EXPECT_EQ(editor, ConfigEditor{});

    editor.focus = 1;
    type_into_editor(app, U"https://x y");
    EXPECT_EQ(editor.base_url, "https://x y");
    editor.focus = 3;
    type_into_editor(app, U"pä ss");
    EXPECT_EQ(editor.password, "pä ss");
    // "pä ss" is five characters but six bytes; four presses remove s, s, the space and the whole
    // "ä".
    for (int i = 0; i < 4; ++i) press(app, named(ui::Key::Backspace));
    EXPECT_EQ(editor.password, "p");  // "ä" went as one character
    editor.focus = 5;
    type_into_editor(app, U"2a0 -0+1");
    EXPECT_EQ(editor.client_id, "2001");
    editor.focus = 8;
    type_into_editor(app, U"~/log file");
    EXPECT_EQ(editor.debug_log, "~/log file");

    // Focus 7 is the allow_live switch: letters change nothing, space and Right turn it on, Left
    // turns it off.
    editor.focus = 7;
    type_into_editor(app, U"x");
    EXPECT_FALSE(editor.allow_live);
    press(app, ch(U' '));
    EXPECT_TRUE(editor.allow_live);
    press(app, named(ui::Key::Left));
    EXPECT_FALSE(editor.allow_live);
    press(app, named(ui::Key::Right));
    EXPECT_TRUE(editor.allow_live);
    // Neither Backspace nor Up changes the switch, and the debug log typed earlier is left as it
    // was.
    press(app, named(ui::Key::Backspace));
    press(app, named(ui::Key::Up));
    EXPECT_TRUE(editor.allow_live);
    EXPECT_EQ(editor.debug_log, "~/log file");
}

// Every test starts from a DxTrade configuration with one hotkey and an editor built from it, then
// switched to IBKR with padded gateway and account texts. home is declared before app, so it is
// built first and destroyed last.
class ConfigSave : public ::testing::Test {
protected:
    void SetUp() override {
        app.mode = Mode::ConfigEditor;
        app.config.broker.base_url = "https://dx.example";
        app.config.hotkeys = {{"Alt+9", "limit_buy", 3.0, std::nullopt}};
        ConfigEditor& editor = app.config_editor;
        editor = ConfigEditor::from_config(app.config, std::nullopt);
        editor.broker_is_ibkr = true;
        editor.gateway_address = "  10.0.0.5:4001 ";
        editor.client_id = "2001";
        editor.account_id = " DU42 ";
        editor.allow_live = true;
    }
    TempHome home;
    App app;
};

// A gateway of spaces counts as empty: the save is refused, the editor stays open and no file
// appears. Once it is given, the trimmed values are written to the default file, the DXtrade URL
// is dropped and the hotkeys are kept.
TEST_F(ConfigSave, IbkrNeedsAGatewayAndOtherwiseWritesTheDefaultFile) {
    // The program may have been started with a configuration file elsewhere.
    const std::filesystem::path elsewhere = home.path() / "elsewhere.toml";
    write_file(elsewhere, "untouched");

    app.config_editor.gateway_address = "   ";
    press(app, named(ui::Key::Enter));
    EXPECT_EQ(app.config_editor.error, "Gateway address is required.");
    EXPECT_EQ(app.mode, Mode::ConfigEditor);
    EXPECT_FALSE(std::filesystem::exists(default_config_file(home)));

    // A Tab clears the earlier error, as the next check shows.
    press(app, named(ui::Key::Tab));
    EXPECT_EQ(app.config_editor.error, "");
    app.config_editor.gateway_address = "  10.0.0.5:4001 ";
    press(app, named(ui::Key::Enter));
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(app.status_message, "Config saved");

    // The parsed file equals the running configuration, so what was written is what the program
    // now runs with.
    const config::Config saved = saved_config(home);
    EXPECT_EQ(saved, app.config);
    EXPECT_EQ(saved.broker.broker_type, config::BrokerType::Ibkr);
    EXPECT_EQ(saved.broker.gateway_address, "10.0.0.5:4001");
    EXPECT_EQ(saved.broker.client_id, 2001);
    EXPECT_EQ(saved.broker.base_url, "");  // the DXtrade URL is cleared
    EXPECT_EQ(saved.account.id, "DU42");
    EXPECT_TRUE(saved.account.allow_live);
    EXPECT_EQ(saved.hotkeys.size(), 1u);
    EXPECT_EQ(read_file(elsewhere), "untouched");
}

// The typed text and the id that ends up in the configuration; nullopt means the text was dropped.
struct ClientIdCase {
    const char* text;
    std::optional<std::int32_t> id;
};

// A bad id never blocks the save; it becomes nullopt. The limits are exact: 2147483647 and
// -2147483648 pass, 2147483648 does not. Spaces around the text and a single sign are accepted,
// while "+-5", a bare "-" and an inner space are not. The preset 99 shows the old id is replaced,
// not kept.
TEST_F(ConfigSave, ClientIdsOutsideTheSigned32BitFormAreDropped) {
    for (const ClientIdCase& c : std::vector<ClientIdCase>{
             {"2001", 2001},
             {" 12 ", 12},
             {"+7", 7},
             {"-3", -3},
             {"2147483647", INT32_MAX},
             {"-2147483648", INT32_MIN},
             {"2147483648", std::nullopt},
             {"99999999999", std::nullopt},
             {"", std::nullopt},
             {"-", std::nullopt},
             {"+-5", std::nullopt},
             {"1 2", std::nullopt},
         }) {
        // A successful save leaves Normal mode, so each round reopens the editor.
        app.mode = Mode::ConfigEditor;
        app.config.broker.client_id = 99;
        app.config_editor.client_id = c.text;
        press(app, named(ui::Key::Enter));
        // Stops at the first text that did not save, showing the editor's error.
        ASSERT_EQ(app.mode, Mode::Normal) << app.config_editor.error;
        EXPECT_EQ(app.config.broker.client_id, c.id) << c.text;
    }
}

// With a broker handle set, the status line asks for a reconnect in place of the plain "Config
// saved".
TEST_F(ConfigSave, ConnectedSavesAskForAReconnect) {
    ConnectedApp fixture;
    app.handle = fixture.broker;
    press(app, named(ui::Key::Enter));
    EXPECT_EQ(app.status_message, "Config saved — reconnect to apply");
}

// An account of spaces becomes nullopt, and the trimmed log path is opened at once. Clearing the
// log text later removes the setting both in memory and from the file, but the log already open
// keeps taking writes.
TEST_F(ConfigSave, AccountAndDebugLogFollowTheirTexts) {
    const std::filesystem::path log_file = home.path() / "logs" / "debug.log";
    app.config_editor.account_id = "  ";
    app.config_editor.debug_log = " " + log_file.string() + " ";
    press(app, named(ui::Key::Enter));
    EXPECT_EQ(app.config.account.id, std::nullopt);
    EXPECT_EQ(app.config.tui.debug_log, log_file.string());
    config::write_debug_log("now open\n");  // the log was opened at once
    EXPECT_EQ(read_file(log_file), "now open\n");

    app.mode = Mode::ConfigEditor;
    app.config_editor.debug_log = "";
    press(app, named(ui::Key::Enter));
    EXPECT_EQ(app.config.tui.debug_log, std::nullopt);
    EXPECT_EQ(saved_config(home).tui.debug_log, std::nullopt);
    config::write_debug_log("still open\n");  // an open log stays open
    EXPECT_EQ(read_file(log_file), "now open\nstill open\n");
    // Saving an empty path leaves the log open, so the test closes it itself.
    config::close_debug_log();
}

// With HOME naming a plain file, the save fails with an error that starts "Save error: config
// error: " and the editor stays open, while the running configuration already holds the new broker
// (IBKR) and the status line stays empty.
TEST_F(ConfigSave, AFailedWriteKeepsTheEditorOpenAndTheNewValues) {
    const std::filesystem::path not_a_directory = home.path() / "file";
    write_file(not_a_directory, "x");
    config::test_support::ScopedEnv broken_home("HOME", not_a_directory.string());
    press(app, named(ui::Key::Enter));
    EXPECT_TRUE(app.config_editor.error.starts_with("Save error: config error: ")) << app.config_editor.error;
    EXPECT_EQ(app.mode, Mode::ConfigEditor);
    EXPECT_EQ(app.config.broker.broker_type, config::BrokerType::Ibkr);
    EXPECT_EQ(app.status_message, "");
}

// Enter without a change writes nothing: the trader's file stays as it is.
TEST_F(ConfigSave, EnterWithoutAChangeLeavesTheFileAlone) {
    // Hand-written text with a comment; its exact bytes must survive an unchanged Enter.
    const std::string trader_text = "# my settings\n[broker]\nbroker_type = \"ibkr\"\ngateway_address = \"10.0.0.5:4001\"\n";
    std::filesystem::create_directories(default_config_file(home).parent_path());
    write_file(default_config_file(home), trader_text);
    // Rebuilt from the running configuration with a credential pair, so the editor starts out
    // matching it exactly.
    app.config_editor = ConfigEditor::from_config(app.config, std::pair{std::string("u"), std::string("p")});
    const config::Config before = app.config;
    app.config_editor.focus = kCfgAccount;
    type_into_editor(app, U"9");
    press(app, named(ui::Key::Backspace));  // typed and taken back: no change
    press(app, named(ui::Key::Enter));
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(app.status_message, "No change — config not saved");
    EXPECT_EQ(read_file(default_config_file(home)), trader_text);
    // No backup file is made either when nothing is written.
    EXPECT_FALSE(std::filesystem::exists(default_config_file(home).string() + ".bak"));
    EXPECT_EQ(app.config, before);
}

// Esc drops the editor's switch to IBKR: the running configuration is unchanged and no file is
// written.
TEST_F(ConfigSave, EscLeavesTheConfigurationAsItWas) {
    const config::Config before = app.config;
    press(app, named(ui::Key::Esc));
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_EQ(app.config, before);
    EXPECT_FALSE(std::filesystem::exists(default_config_file(home)));
}

// A URL of only a space is refused with its own error, and the running URL keeps its old value.
TEST_F(ConfigSave, DxTradeNeedsAUrl) {
    app.config_editor.broker_is_ibkr = false;
    app.config_editor.base_url = " ";
    press(app, named(ui::Key::Enter));
    EXPECT_EQ(app.config_editor.error, "URL is required");
    EXPECT_EQ(app.config.broker.base_url, "https://dx.example");
}

// A URL that would carry the password in clear text is refused before
// anything is stored or taken into the running configuration.
TEST_F(ConfigSave, DxTradeRefusesPlainHttpUnlessTheHostIsLoopback) {
    // The typed URL and whether the save should go through.
    struct Case {
        const char* typed;
        bool saved;
    };
    for (const Case& c : {Case{" http://dx.example ", false}, Case{"HTTP://127.0.0.1.evil.example/", false},
                          Case{"http://127.0.0.1:8080/", true}, Case{"https://dx2.example", true}}) {
        SCOPED_TRACE(c.typed);
        app.mode = Mode::ConfigEditor;
        app.config.broker.base_url = "https://dx.example";
        app.config_editor.broker_is_ibkr = false;
        app.config_editor.base_url = c.typed;
        // Removed each round so the check after a refusal only sees this round's writes.
        std::filesystem::remove(default_config_file(home));
        press(app, named(ui::Key::Enter));
        if (c.saved) {
            EXPECT_EQ(app.mode, Mode::Normal) << app.config_editor.error;
            EXPECT_EQ(saved_config(home).broker.base_url, app.config.broker.base_url);
            // The trimmed text is both stored and taken into the running configuration.
            EXPECT_EQ(app.config.broker.base_url, std::string(model::trim(c.typed)));
        } else {
            EXPECT_EQ(app.config_editor.error,
                      "base_url: http:// is allowed only for a loopback host (127.0.0.1, ::1, localhost); use https://");
            EXPECT_EQ(app.mode, Mode::ConfigEditor);
            EXPECT_EQ(app.config.broker.base_url, "https://dx.example");
            EXPECT_EQ(app.config.broker.broker_type, config::BrokerType::DxTrade);
            EXPECT_FALSE(std::filesystem::exists(default_config_file(home)));
        }
    }
}

// Starting from IBKR with a gateway and client id, switching to DxTrade clears both in the written
// file; the user name and password go to the credential store, and no part of the password appears
// in the configuration file.
TEST_F(ConfigSave, DxTradeStoresTheCredentialsAndNeverWritesThePassword) {
    if (!have_test_keyring()) GTEST_SKIP() << "needs the test keyring (scripts/with-test-keyring)";
    app.config.broker.broker_type = config::BrokerType::Ibkr;
    app.config.broker.gateway_address = "127.0.0.1:4002";
    app.config.broker.client_id = 7;
    ConfigEditor& editor = app.config_editor;
    editor.broker_is_ibkr = false;
    editor.base_url = " https://dx2.example ";
    editor.username = "trader one";
    editor.password = "pässwörd-XYZZY";
    press(app, named(ui::Key::Enter));
    ASSERT_EQ(app.mode, Mode::Normal) << editor.error;

    auto stored = config::load_credentials();
    ASSERT_TRUE(stored) << stored.error().render();
    EXPECT_EQ(stored->first, "trader one");
    EXPECT_EQ(stored->second, "pässwörd-XYZZY");
    const config::Config saved = saved_config(home);
    EXPECT_EQ(saved.broker.broker_type, config::BrokerType::DxTrade);
    EXPECT_EQ(saved.broker.base_url, "https://dx2.example");
    EXPECT_EQ(saved.broker.gateway_address, std::nullopt);
    EXPECT_EQ(saved.broker.client_id, std::nullopt);
    EXPECT_EQ(read_file(default_config_file(home)).find("XYZZY"), std::string::npos);

    // Called without credentials, from_config reads them back from the store, as the two checks
    // after it show.
    ConfigEditor reopened = ConfigEditor::from_config(app.config);
    EXPECT_EQ(reopened.username, "trader one");
    EXPECT_EQ(reopened.password, "pässwörd-XYZZY");
}

// Runs in a child process whose D-Bus address leads nowhere, so the credential
// store cannot be reached (and no real keyring is touched).
// Credentials the editor could not read are never overwritten with blanks:
// saving keeps the stored ones unless both are typed anew.
TEST_F(ConfigSave, UnreadCredentialsAreKeptUnlessBothAreTyped) {
    // The fixture built the editor with no credentials, so credentials_loaded is false. A user
    // name typed alone is refused; with both fields blank the save goes through and the stored
    // pair is kept.
    if (!have_test_keyring()) GTEST_SKIP() << "needs the test keyring (scripts/with-test-keyring)";
    ASSERT_TRUE(config::save_credentials("kept-user", "kept-password"));
    ConfigEditor& editor = app.config_editor;
    ASSERT_FALSE(editor.credentials_loaded);
    editor.broker_is_ibkr = false;
    editor.base_url = "https://dx.example";
    editor.username = "half";
    press(app, named(ui::Key::Enter));
    EXPECT_EQ(app.mode, Mode::ConfigEditor);
    EXPECT_EQ(editor.error, "Type both user name and password (the stored ones could not be read)");

    // Both fields blank now.
    editor.username.clear();
    press(app, named(ui::Key::Enter));
    ASSERT_EQ(app.mode, Mode::Normal) << editor.error;
    auto stored = config::load_credentials();
    ASSERT_TRUE(stored) << stored.error().render();
    EXPECT_EQ(stored->first, "kept-user");
    EXPECT_EQ(stored->second, "kept-password");
}

// Runs only inside the child started below. With the store unreachable, the editor opens with
// blank credentials and no error; a save with typed credentials then fails with a "Keyring error:
// " text, and neither the running URL nor the file changes.
TEST(ConfigEditorUnreachableStore, ChildScenario) {
    if (std::getenv("KELVARO_UNREACHABLE_STORE_CHILD") == nullptr) GTEST_SKIP() << "runs as a child process";
    TempHome home;
    App app;
    app.config.broker.base_url = "https://dx.example";
    app.config_editor = ConfigEditor::from_config(app.config);
    EXPECT_EQ(app.config_editor.username, "");  // a failed load shows nothing
    EXPECT_EQ(app.config_editor.password, "");
    EXPECT_EQ(app.config_editor.error, "");
    app.mode = Mode::ConfigEditor;
    app.config_editor.base_url = "https://other.example";
    app.config_editor.username = "u";
    app.config_editor.password = "p";
    press(app, named(ui::Key::Enter));
    EXPECT_TRUE(app.config_editor.error.starts_with("Keyring error: ")) << app.config_editor.error;
    EXPECT_EQ(app.mode, Mode::ConfigEditor);
    EXPECT_EQ(app.config.broker.base_url, "https://dx.example");
    EXPECT_FALSE(std::filesystem::exists(default_config_file(home)));
}

// Reruns this test program through /proc/self/exe, filtered to the child scenario, with HOME and
// XDG_RUNTIME_DIR in the temporary home and a D-Bus address naming a socket path that does not
// exist.
TEST(ConfigEditorUnreachableStore, AStoreThatRefusesLeavesTheConfigurationUnchanged) {
    TempHome home;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string nowhere = (home.path() / "no-bus").string();
    std::vector<std::string> env{"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string(),
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=" + nowhere,
                                 "KELVARO_UNREACHABLE_STORE_CHILD=1"};
    // Sanitizer settings are passed along when set, so the child runs under the same checks.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    auto result = kelvaro::test::run_process({self, "--gtest_filter=ConfigEditorUnreachableStore.ChildScenario"}, env);
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    // A skipped child also ends with status 0, so the PASSED count is checked to prove the
    // scenario really ran.
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace kelvaro::app
