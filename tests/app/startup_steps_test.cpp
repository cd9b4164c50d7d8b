// The start-up steps one by one, in-process: the credential migration with a
// stand-in store, the debug log choice and the App as built from the file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/startup.hpp"
#include "config/test_support.hpp"

namespace kelvaro::app {
namespace {

namespace fs = std::filesystem;
using config::test_support::read_file;
using config::test_support::ScopedEnv;
using config::test_support::TempDir;
using config::test_support::write_file;
using model::Error;
using model::Result;

// A broker section holding only `base_url`, which every test here extends with credentials or
// other sections.
const std::string BASE = "[broker]\nbase_url = \"https://dx.example\"\n";

// A credential store stand-in that records what it was given.
struct RecordingStore {
    // When set, the saver returns a config error and records nothing, so `saved` stays empty.
    bool fail = false;
    std::vector<std::pair<std::string, std::string>> saved;

    // The returned saver captures `this`, so this store must outlive every call to it. `migrate`
    // calls the saver while the caller's store is still in scope.
    CredentialSaver saver() {
        return [this](const std::string& username, const std::string& password) -> Result<void> {
            if (fail) return std::unexpected(Error::config("Failed to save username to keyring: locked"));
            saved.emplace_back(username, password);
            return {};
        };
    }
};

class MigrationTest : public ::testing::Test {
protected:
    // Loads `text` from a file named `name` and migrates it with `store`.
    config::Config migrate(const std::string& name, const std::string& text, RecordingStore& store) {
        // The path is kept so that tests can reread the rewritten file after `migrate` returns.
        path_ = dir_ / name;
        write_file(path_, text);
        auto loaded = load_config_file(path_);
        // A load failure is reported, but the test goes on with a default `Config`. Later
        // expectations then fail with their own messages instead of throwing from `value()`.
        EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().render());
        config::Config config = loaded.value_or(config::Config{});
        // The result of the migration is not checked here. Tests judge it only by what the store
        // recorded and what the file holds.
        migrate_credentials(config, path_, store.saver());
        return config;
    }

    TempDir dir_;
    // HOME points into the temporary directory, so the default path
    // `HOME/.config/kelvaro/config.toml` lies there, where tests can check it. `dir_` is declared
    // first, so it exists before `home_` reads its path.
    ScopedEnv home_{"HOME", dir_.path().string()};
    fs::path path_;
};

TEST_F(MigrationTest, BothValuesGoToTheStoreAndLeaveTheFile) {
    RecordingStore store;
    config::Config config = migrate("config.toml", BASE + "username = \"trader\"\npassword = \"s3cret\"\n", store);
    EXPECT_EQ(store.saved, (std::vector<std::pair<std::string, std::string>>{{"trader", "s3cret"}}));
    EXPECT_EQ(config.broker.username, std::nullopt);
    EXPECT_EQ(config.broker.password, std::nullopt);
    std::string written = read_file(path_);
    // These checks look for the values themselves, not only the key names, in the rewritten text.
    EXPECT_EQ(written.find("trader"), std::string::npos);
    EXPECT_EQ(written.find("s3cret"), std::string::npos);
    auto reread = load_config_file(path_);
    ASSERT_TRUE(reread.has_value());
    // Rereading the file shows that it still parses after the rewrite.
    EXPECT_EQ(reread->broker.base_url, "https://dx.example") << "the rest of the file is kept";
    EXPECT_FALSE(fs::exists(dir_ / ".config/kelvaro/config.toml"));
}

TEST_F(MigrationTest, IncompleteCredentialsOrAFailedStoreLeaveTheFileAsItWas) {
    struct Case {
        const char* name;
        std::string credentials;
        bool store_fails;
        std::size_t saves;
    };
    // Only a user name and a password that are both non-empty, with a store that succeeds, lead to
    // a save. Every case here expects none.
    const Case cases[] = {
        {"user name with empty password", "username = \"trader\"\npassword = \"\"\n", false, 0},
        {"user name only", "username = \"trader\"\n", false, 0},
        {"password only", "password = \"s3cret\"\n", false, 0},
        {"empty user name", "username = \"\"\npassword = \"s3cret\"\n", false, 0},
        {"store fails", "username = \"trader\"\npassword = \"s3cret\"\n", true, 0},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh store, so `saved` starts empty. The same `config.toml` is
        // rewritten each time.
        RecordingStore store{.fail = c.store_fails};
        // The whole text is compared byte for byte afterwards, so any rewrite, even one that keeps
        // the same keys, would be caught by the dropped comment line.
        const std::string text = BASE + c.credentials + "# comments survive only when nothing is written\n";
        config::Config config = migrate("config.toml", text, store);
        EXPECT_EQ(store.saved.size(), c.saves) << c.name;
        EXPECT_EQ(read_file(path_), text) << c.name;
        // In every case the credentials are cleared from the in-memory `Config`, whether or not
        // they were saved.
        EXPECT_EQ(config.broker.username, std::nullopt) << c.name << ": gone from memory all the same";
        EXPECT_EQ(config.broker.password, std::nullopt) << c.name;
    }
}

// A file name that is not UTF-8 text is still the file the configuration
// came from: it is rewritten there, and the default configuration is not
// touched.
TEST_F(MigrationTest, AFileNameThatIsNotTextIsWrittenBackInPlace) {
    RecordingStore store;
    const std::string default_text = BASE + "# the user's default configuration\n";
    fs::create_directories(dir_ / ".config/kelvaro");
    write_file(dir_ / ".config/kelvaro/config.toml", default_text);
    // The migration must write back to this exact path, not fall back to the default one, whose
    // text is compared unchanged below.
    migrate("conf\xff\xfe.toml", BASE + "username = \"trader\"\npassword = \"s3cret\"\n", store);
    ASSERT_EQ(store.saved.size(), 1u);
    EXPECT_EQ(read_file(path_).find("s3cret"), std::string::npos);
    EXPECT_EQ(read_file(dir_ / ".config/kelvaro/config.toml"), default_text);
}

TEST(DebugLogChoice, CommandLineWinsOverTheConfiguration) {
    config::Config with_log;
    // The `~` is returned as given; `debug_log_path` only picks between the two sources and does
    // not expand it.
    with_log.tui.debug_log = "~/from_config.log";
    config::Config without_log;
    EXPECT_EQ(debug_log_path(Cli{.debug_log = "cli.log"}, with_log), "cli.log");
    EXPECT_EQ(debug_log_path(Cli{}, with_log), "~/from_config.log");
    EXPECT_EQ(debug_log_path(Cli{.debug_log = "cli.log"}, without_log), "cli.log");
    EXPECT_EQ(debug_log_path(Cli{}, without_log), std::nullopt);
}

TEST(ConfigPath, CommandLineElseDefault) {
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(config_file_path(Cli{.config = "x.toml"}).value(), fs::path("x.toml"));
    EXPECT_EQ(config_file_path(Cli{}).value(), fs::path("/home/u/.config/kelvaro/config.toml"));
    // With HOME unset, an explicit path still resolves, and only the default lookup fails.
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(config_file_path(Cli{.config = "x.toml"}).value(), fs::path("x.toml"));
    // The text has no "Config error:" prefix; the start-up failure tests show that the built
    // program adds it.
    EXPECT_EQ(config_file_path(Cli{}).error().render(), "config error: Cannot determine home directory");
}

// `init_app` copies the parsed `Config` unchanged, takes `refresh_ms` from `[tui]`, and fills the
// config editor from the broker and account sections. It starts in `Mode::Normal`, not connected
// and not connecting.
TEST(InitApp, TakesTheConfigurationRefreshIntervalAndSettings) {
    auto config = config::parse_config(BASE + "[account]\nid = \"ACC1\"\n[tui]\nrefresh_ms = 250\n");
    ASSERT_TRUE(config.has_value());
    App app;
    init_app(app, *config);
    EXPECT_EQ(app.config, *config);
    EXPECT_EQ(app.refresh_ms, 250u);
    EXPECT_EQ(app.config_editor.base_url, "https://dx.example");
    EXPECT_EQ(app.config_editor.account_id, "ACC1");
    EXPECT_EQ(app.mode, Mode::Normal);
    EXPECT_FALSE(app.connected());
    EXPECT_FALSE(app.connecting);
}

}  // namespace
}  // namespace kelvaro::app
