/*
 * Tests config_to_toml, which turns a Config into TOML text. Its output is parsed back with
 * parse_config and compared, checked against exact text and key order, and shown to refuse values
 * that would not read back. everything_set fills every field with edge values, such as quotes,
 * backslashes, control characters, extreme integers and extreme doubles, so one round trip covers
 * escaping and number formatting. Other tests show that credentials and unset optionals are left
 * out, and that a NaN quantity is written but then refused by the reader.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "config/config.hpp"

namespace kelvaro::config {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

Config everything_set() {
    Config config;
    // An integer at the 32-bit minimum and a URL with quotes and ampersands; both trailing
    // optionals are empty.
    config.broker = {BrokerType::Ibkr, "https://trade.example.com/api?x=1&y=\"2\"", "127.0.0.1:4002", -2147483648,
                     std::nullopt, std::nullopt};
    config.account = {"ACC \\ 1", true};
    // 9223372036854775807 is the largest signed 64-bit value, the top of TOML's integer range; one
    // more is refused below.
    config.tui = {9223372036854775807u, "~/logs/kelvaro\tdebug.log"};
    // 5e-324 is the smallest positive double and -1.7976931348623157e308 the most negative finite
    // one, while 0.30000000000000004 and 123456789.123456789 need many digits to read back
    // exactly.
    config.hotkeys = {
        {"Shift+!", "limit_buy", 1.0, 0.1},
        {"Alt+\"", "limit_sell", 1e-7, -0.05},
        {"Ctrl+\\", "limit_buy", 123456789.123456789, 5e-324},
        {"Ctrl+Up", "limit_sell", 1e300, -1.7976931348623157e308},
        {"Shift+Tab", "limit_sell", 5e-324, 0.30000000000000004},
        {"Ctrl+Alt+~", "close_half", std::nullopt, std::nullopt},
    };
    config.theme = "line\nbreak \"quoted\" \x01\x7f ‽";
    // If a zero were left out, reading back would give the default of 300 seen in the exact-text
    // test, and the comparison would fail.
    config.tui.repeat_guard_ms = 0;
    config.risk = {250.0, 1e6, 2.5};
    return config;
}

TEST(ConfigToToml, EverySettingReadsBackEqual) {
    for (const Config& original : {everything_set(), Config{}}) {
        auto text = config_to_toml(original);
        ASSERT_TRUE(text.has_value()) << text.error().text();
        auto reread = parse_config(*text);
        ASSERT_TRUE(reread.has_value()) << reread.error().text() << "\n" << *text;
        EXPECT_EQ(*reread, original) << *text;
    }
}

TEST(ConfigToToml, EmptyHotkeyListAndThemeStayTopLevel) {
    Config config;
    config.broker.base_url = "https://a";
    config.hotkeys.clear();
    config.theme = "solarized";
    auto text = config_to_toml(config);
    ASSERT_TRUE(text.has_value());
    // TOML puts every key after a [table] header into that table, so theme and hotkeys must come
    // before the first header to stay top-level; an empty list is written inline.
    EXPECT_EQ(*text,
              "theme = \"solarized\"\n"
              "hotkeys = []\n"
              "\n[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"https://a\"\n"
              "\n[account]\nallow_live = false\n"
              "\n[tui]\nrefresh_ms = 100\nrepeat_guard_ms = 300\norder_max_delay_ms = 1000\n");
    auto reread = parse_config(*text);
    ASSERT_TRUE(reread.has_value());
    EXPECT_TRUE(reread->hotkeys.empty());
    EXPECT_EQ(reread->theme, "solarized");
}

TEST(ConfigToToml, WritesSectionsAndKeysInTableOrder) {
    auto text = config_to_toml(everything_set());
    ASSERT_TRUE(text.has_value());
    const char* in_order[] = {"theme =",          "[broker]",      "broker_type =", "base_url =",
                              "gateway_address =", "client_id =",  "[account]",     "id =",
                              "allow_live =",      "[tui]",        "refresh_ms =",  "debug_log =",
                              "repeat_guard_ms =", "[risk]",       "max_order_quantity =", "max_order_value =",
                              "max_price_distance_pct =",           "[[hotkeys]]",  "key =",
                              "action =",          "quantity =",   "price_offset ="};
    // Each search starts where the last needle was found, so the needles must appear in this
    // order.
    std::size_t previous = 0;
    for (const char* needle : in_order) {
        std::size_t at = text->find(needle, previous);
        ASSERT_NE(at, std::string::npos) << needle << "\n" << *text;
        previous = at;
    }
}

TEST(ConfigToToml, LeavesOutCredentialsAndAbsentOptionals) {
    auto loaded = parse_config(R"(hotkeys = [{ key = "K", action = "close_half" }]
[broker]
base_url = "u"
username = "trader"
password = "hunter2"
)");
    ASSERT_TRUE(loaded.has_value());
    auto text = config_to_toml(*loaded);
    ASSERT_TRUE(text.has_value());
    // Every optional the input leaves unset must be missing from the output, as must both
    // credential keys and their values.
    for (const char* absent : {"username", "trader", "password", "hunter2", "gateway_address", "client_id", "id =",
                               "debug_log", "theme", "quantity", "price_offset"})
        EXPECT_THAT(*text, Not(HasSubstr(absent)));
}

// A NaN quantity is written as TOML's nan, and a file with it is refused
// when read back: no order may be sized by it.
TEST(ConfigToToml, ANanQuantityIsWrittenAndRefusedWhenReadBack) {
    Config config;
    config.hotkeys = {{"K", "limit_buy", std::numeric_limits<double>::quiet_NaN(), std::nullopt}};
    auto text = config_to_toml(config);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("quantity = nan"), std::string::npos) << *text;
    auto reread = parse_config(*text);
    ASSERT_FALSE(reread.has_value()) << *text;
    EXPECT_EQ(reread.error().render(), R"(config error: hotkey "K": quantity must be a finite number above 0 (got nan))");
}

TEST(ConfigToToml, RefusesValuesThatWouldNotReadBack) {
    struct Case {
        const char* name;
        Config config;
        const char* error;
    };
    Config bad_utf8;
    bad_utf8.broker.base_url = "https://\xff";
    Config bad_utf8_hotkey;
    // at(1) needs the default Config to hold a second hotkey; the expected message names index 1.
    bad_utf8_hotkey.hotkeys.at(1).key = "Shift+\xc0\xaf";  // overlong '/'
    Config surrogate_theme;
    surrogate_theme.theme = "\xed\xa0\x80";
    Config huge_refresh;
    // One past the largest signed 64-bit value, the first value a TOML integer cannot hold.
    huge_refresh.tui.refresh_ms = 9223372036854775808u;
    const Case cases[] = {
        {"invalid UTF-8", bad_utf8, "invalid UTF-8 in the value of `broker.base_url`"},
        {"overlong UTF-8", bad_utf8_hotkey, "invalid UTF-8 in the value of `hotkeys[1].key`"},
        {"UTF-8 surrogate", surrogate_theme, "invalid UTF-8 in the value of `theme`"},
        {"refresh beyond TOML integers", huge_refresh,
         "value 9223372036854775808 of `tui.refresh_ms` is too large for a TOML integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = config_to_toml(c.config);
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().text(), c.error);
    }
}

}  // namespace
}  // namespace kelvaro::config
