// A configuration file with keys the program does not know: outside [risk]
// and [[hotkeys]] it loads, and each unknown key is in the message log from
// the start; a misspelt risk limit stops the start.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/startup.hpp"
#include "config/test_support.hpp"

namespace kelvaro::app {
namespace {

namespace fs = std::filesystem;
using config::test_support::TempDir;
using config::test_support::write_file;

std::vector<std::string> logged(const App& app) {
    std::vector<std::string> texts;
    for (const LogEntry& entry : app.messages.entries()) texts.push_back(entry.text);
    return texts;
}

TEST(StartupConfigWarnings, UnknownKeysReachTheMessageLogAtStart) {
    TempDir dir;
    const fs::path path = dir.path() / "config.toml";
    write_file(path, "colour = \"blue\"\n[broker]\nbase_url = \"https://dx.example\"\nproxy = \"p\"\n"
                     "[tui]\nrefresh = 50\n");
    auto read = read_config_file(path);
    ASSERT_TRUE(read) << read.error().render();
    App app;
    init_app(app, read->config, read->warnings);
    EXPECT_EQ(logged(app), (std::vector<std::string>{
                               "Config warning: unknown key `colour` at line 1 column 10 is ignored",
                               "Config warning: unknown key `broker.proxy` at line 4 column 9 is ignored",
                               "Config warning: unknown key `tui.refresh` at line 6 column 11 is ignored",
                           }));
    EXPECT_EQ(app.config.tui.refresh_ms, 100u);
}

TEST(StartupConfigWarnings, AMisspeltRiskLimitStopsTheStart) {
    TempDir dir;
    const fs::path path = dir.path() / "config.toml";
    write_file(path, "[broker]\nbase_url = \"https://dx.example\"\n[risk]\nmax_order_qty = 10\n");
    auto read = read_config_file(path);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().render().find("unknown key `risk.max_order_qty`"), std::string::npos)
        << read.error().render();
}

}  // namespace
}  // namespace kelvaro::app
