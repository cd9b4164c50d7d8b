// The credential migration of the built program against a real keyring: a
// private D-Bus session with its own gnome-keyring for each run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "startup_test_support.hpp"
#include "support/test_keyring.hpp"
#include "support/test_paths.hpp"

namespace kelvaro::app::startup_test {
namespace {

// Starts kelvaro-tui on `config` inside a fresh keyring session (standard
// input is no terminal, so it stops after the migration with a TUI error),
// then prints its status and what secret-tool finds for both entries.
test::ProcessResult start_and_look_up(const TempDir& home, const std::string& config) {
    const std::string script =
        "\"$0\" -c \"$1\" </dev/null 2>/dev/null; echo \"status=$?\"; "
        "secret-tool lookup service kelvaro username username; echo; "
        "secret-tool lookup service kelvaro username password; echo";
    return test::run_process({test::source_dir() + "/scripts/with-test-keyring", "sh", "-c", script,
                              TUI_BINARY, config},
                             child_env({"HOME=" + home.path().string()}));
}

class StartupKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kelvaro::test::test_keyring_available())
            GTEST_SKIP() << "needs the test keyring: run through scripts/with-test-keyring";
    }
    TempDir home_;
};

TEST_F(StartupKeyringTest, CredentialsMoveFromTheFileIntoTheStore) {
    const std::string path = (home_ / "config.toml").string();
    write_file(path, MINIMAL_CONFIG + "username = \"trader7\"\npassword = \"pa ss\"\n[tui]\nrefresh_ms = 300\n");
    auto result = start_and_look_up(home_, path);
    EXPECT_EQ(result.out, "status=1\ntrader7\npa ss\n") << result.err;
    std::string written = read_file(path);
    EXPECT_EQ(written.find("username"), std::string::npos) << written;
    EXPECT_EQ(written.find("password"), std::string::npos) << written;
    EXPECT_NE(written.find("refresh_ms = 300"), std::string::npos) << written;
}

TEST_F(StartupKeyringTest, UserNameWithEmptyPasswordLeavesFileAndStoreAlone) {
    const std::string path = (home_ / "config.toml").string();
    const std::string text = MINIMAL_CONFIG + "username = \"trader7\"\npassword = \"\"\n";
    write_file(path, text);
    auto result = start_and_look_up(home_, path);
    EXPECT_EQ(result.out, "status=1\n\n\n") << result.err;
    EXPECT_EQ(read_file(path), text);
}

}  // namespace
}  // namespace kelvaro::app::startup_test
