// Start-up failures of the built program: each one message on standard
// error and exit status 1.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "startup_test_support.hpp"

namespace kelvaro::app::startup_test {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

// Builds the whole expected standard error for a missing file: the path appears twice, once after
// "not found:" and once in the copy hint, and the text ends in one newline. For `/t/x.toml` it
// gives "Config error: config error: Config file not found: /t/x.toml. Copy config.example.toml to
// /t/x.toml" plus the newline.
std::string not_found(const std::string& path) {
    return "Config error: config error: Config file not found: " + path + ". Copy config.example.toml to " + path +
           "\n";
}

TEST(StartupFailures, EachConfigProblemIsOneLineAndStatusOne) {
    TempDir dir;
    // The unclosed `[broker` header makes this file fail at parsing. `wrong_type.toml` parses, but
    // its `base_url` is an integer, so it fails at the type check instead.
    write_file(dir / "invalid.toml", "[broker\nbase_url = 1\n");
    write_file(dir / "wrong_type.toml", "[broker]\nbase_url = 5\n");
    // The `\xff` byte makes the read step fail with the UTF-8 message, before any TOML parsing is
    // tried.
    write_file(dir / "not_text.toml", "[broker]\nbase_url = \"\xff\"\n");
    // This directory exists, so it gets past the not-found check and fails in the read step with
    // "Is a directory". `missing_dir` is never created, so it gives the not-found text instead.
    fs::create_directory(dir / "a_directory");
    // HOME is passed only through each case's `env`. The first case passes none, so the child runs
    // with no HOME at all.
    const std::string home = "HOME=" + dir.path().string();
    const std::string missing_dir = (dir / "no/such/dir").string();
    // The program looks here when neither `--config` nor `-c` is given. Nothing is written to this
    // path, so the "default path missing" case expects `not_found` of it.
    const std::string default_path = (dir / ".config/kelvaro/config.toml").string();

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string expected;  // the whole of standard error, or its start when `prefix_only`
        bool prefix_only = false;
    };
    const Case cases[] = {
        {"no home and no --config", {}, {}, "Config error: config error: Cannot determine home directory\n"},
        {"empty home and no --config", {}, {"HOME="}, "Config error: config error: Cannot determine home directory\n"},
        {"default path missing", {}, {home}, not_found(default_path)},
        {"--config naming a directory that does not exist", {"--config", missing_dir}, {home}, not_found(missing_dir)},
        {"unreadable: a directory", {"-c", (dir / "a_directory").string()}, {home},
         "Config error: config error: Failed to read " + (dir / "a_directory").string() + ": Is a directory\n"},
        {"not UTF-8 text", {"-c", (dir / "not_text.toml").string()}, {home},
         "Config error: config error: Failed to read " + (dir / "not_text.toml").string() +
             ": stream did not contain valid UTF-8\n"},
        {"invalid TOML", {"-c", (dir / "invalid.toml").string()}, {home},
         "Config error: config error: Failed to parse " + (dir / "invalid.toml").string() + ": ", true},
        {"a key of the wrong type", {"-c", (dir / "wrong_type.toml").string()}, {home},
         "Config error: config error: Failed to parse " + (dir / "wrong_type.toml").string() +
             ": invalid type: integer `5`, expected a string for key `broker.base_url`",
         true},
    };
    // Each case starts its own child process, and `c.name` labels any failed expectation.
    for (const Case& c : cases) {
        auto result = run_tui(c.args, child_env(c.env));
        EXPECT_EQ(result.exit_status, 1) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        // Parse failures end with the TOML reader's own text, which is not pinned here. The test
        // checks the prefix, that more than the prefix and a newline follows, and that there is
        // exactly one newline, so the message stays on one line.
        if (c.prefix_only) {
            EXPECT_THAT(result.err, StartsWith(c.expected)) << c.name;
            EXPECT_GT(result.err.size(), c.expected.size() + 1) << c.name << ": the reader's own text follows";
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.name;
        } else {
            EXPECT_EQ(result.err, c.expected) << c.name;
        }
    }
}

// The configuration here is valid, so the failure must come from the TUI stage. `run_tui` gives
// the child a pipe as standard input, not a terminal.
TEST(StartupFailures, NoTerminalIsATuiErrorAfterTheConfigurationLoaded) {
    TempDir dir;
    write_file(dir / "config.toml", MINIMAL_CONFIG);
    auto result = run_tui({"-c", (dir / "config.toml").string()}, child_env({"HOME=" + dir.path().string(), "TERM=xterm"}));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "TUI error: IO error: standard input and output must be a terminal\n");
}

TEST(StartupFailures, DebugLogFromTheCommandLineWinsOverTheConfiguration) {
    TempDir dir;
    // This file names its own log in `[tui] debug_log`, so the first run shows the flag overriding
    // it.
    write_file(dir / "with_log.toml", MINIMAL_CONFIG + "[tui]\ndebug_log = \"" + (dir / "from_config.log").string() + "\"\n");
    write_file(dir / "without_log.toml", MINIMAL_CONFIG);
    const std::vector<std::string> env = child_env({"HOME=" + dir.path().string()});

    // The `logs` directory does not exist yet. Its appearance afterwards shows that the program
    // creates the missing directory.
    run_tui({"-c", (dir / "with_log.toml").string(), "--debug-log", (dir / "logs/from_cli.log").string()}, env);
    EXPECT_TRUE(fs::exists(dir / "logs/from_cli.log")) << "opened, with its directory made";
    EXPECT_FALSE(fs::exists(dir / "from_config.log"));

    run_tui({"-c", (dir / "with_log.toml").string()}, env);
    EXPECT_TRUE(fs::exists(dir / "from_config.log"));

    // Both earlier logs are removed, so the scan below sees only what the last run could have
    // made.
    fs::remove_all(dir / "logs");
    fs::remove(dir / "from_config.log");
    run_tui({"-c", (dir / "without_log.toml").string()}, env);
    // The scan walks every subdirectory of the temporary directory, so a log created anywhere
    // under it fails the test.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".log") << entry.path() << ": no debug log without a path";
}

}  // namespace
}  // namespace kelvaro::app::startup_test
