// The bulk hotkey actions in the configuration: they load and save, and a
// quantity or price offset on one (which it would silently ignore) is refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.hpp"

namespace kelvaro::config {
namespace {

constexpr const char* kBulkBindings = R"([broker]
base_url = "https://x"
[[hotkeys]]
key = "Shift+K"
action = "cancel_all"
[[hotkeys]]
key = "Shift+L"
action = "cancel_symbol"
[[hotkeys]]
key = "Shift+F"
action = "flatten_all"
)";

TEST(BulkHotkeys, LoadAndWriteBackAsTheyAre) {
    auto config = parse_config(kBulkBindings);
    ASSERT_TRUE(config) << config.error().render();
    const std::vector<HotkeyBinding> expected{{"Shift+K", "cancel_all", std::nullopt, std::nullopt},
                                              {"Shift+L", "cancel_symbol", std::nullopt, std::nullopt},
                                              {"Shift+F", "flatten_all", std::nullopt, std::nullopt}};
    EXPECT_EQ(config->hotkeys, expected);
    auto text = config_to_toml(*config);
    ASSERT_TRUE(text);
    auto again = parse_config(*text);
    ASSERT_TRUE(again) << again.error().render();
    EXPECT_EQ(again->hotkeys, expected);
}

TEST(BulkHotkeys, TakeNoQuantityOrOffset) {
    struct Case {
        const char* extra;
        const char* error;
    };
    const std::vector<Case> cases{
        {"quantity = 1\n", R"(config error: hotkey "Shift+F": flatten_all takes no quantity or price_offset)"},
        {"price_offset = 0.05\n", R"(config error: hotkey "Shift+F": flatten_all takes no quantity or price_offset)"},
    };
    for (const Case& c : cases) {
        auto config = parse_config(std::string(kBulkBindings) + c.extra);
        ASSERT_FALSE(config) << c.extra;
        EXPECT_EQ(config.error().render(), c.error);
    }
    Config saved;
    saved.hotkeys = {{"Shift+K", "cancel_all", 2.0, std::nullopt}};
    auto written = saved.save("/nonexistent-dir-never-created/config.toml");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().render(), R"(config error: hotkey "Shift+K": cancel_all takes no quantity or price_offset)");
}

}  // namespace
}  // namespace kelvaro::config
