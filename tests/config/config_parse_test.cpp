#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/config.hpp"

namespace kelvaro::config {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

Config parse_ok(std::string_view text) {
    auto config = parse_config(text);
    EXPECT_TRUE(config.has_value()) << (config ? "" : config.error().text());
    return config.value_or(Config{});
}

TEST(DefaultHotkeys, AreTheSixBindingsInTheirOrder) {
    std::vector<HotkeyBinding> expected = {
        {"Shift+!", "limit_buy", 1.0, std::nullopt},
        {"Shift+@", "limit_buy", 2.0, std::nullopt},
        {"Alt+1", "limit_sell", 1.0, 0.05},
        {"Alt+2", "limit_sell", 2.0, 0.05},
        {"Shift+C", "close_half", std::nullopt, std::nullopt},
        {"Shift+X", "close_position", std::nullopt, std::nullopt},
    };
    EXPECT_EQ(default_hotkeys(), expected);
}

TEST(ParseConfig, BrokerOnlyFileTakesEveryDefault) {
    Config config = parse_ok("[broker]\nbase_url = \"https://trade.example.com\"\n");
    EXPECT_EQ(config.broker.broker_type, BrokerType::DxTrade);
    EXPECT_EQ(config.broker.base_url, "https://trade.example.com");
    EXPECT_EQ(config.broker.gateway_address, std::nullopt);
    EXPECT_EQ(config.broker.client_id, std::nullopt);
    EXPECT_EQ(config.account.id, std::nullopt);
    EXPECT_FALSE(config.account.allow_live);
    EXPECT_EQ(config.tui.refresh_ms, 100u);
    EXPECT_EQ(config.tui.debug_log, std::nullopt);
    EXPECT_EQ(config.hotkeys, default_hotkeys());
    EXPECT_EQ(config.theme, std::nullopt);
}

TEST(ParseConfig, ReadsEveryKeyAndWarnsOfUnknownOnes) {
    auto read = read_config_text(R"(
theme = "dark"
colour = "unknown top-level key"
hotkeys = [
  { key = "Ctrl+Up", action = "limit_buy", quantity = 3, price_offset = -0.25 },
  { key = "Shift+F", action = "close_half" },
]

[broker]
broker_type = "ibkr"
base_url = "https://trade.example.com"
gateway_address = "127.0.0.1:4002"
client_id = -7
username = "trader"
password = "s3cret"
proxy = "ignored"

[account]
id = "ACC-1"
allow_live = true

[tui]
refresh_ms = 250
debug_log = "~/kelvaro.log"

[extra.nested]
x = 1
)");
    Config expected;
    expected.broker = {BrokerType::Ibkr, "https://trade.example.com", "127.0.0.1:4002", -7, "trader", "s3cret"};
    expected.account = {"ACC-1", true};
    expected.tui = {250, "~/kelvaro.log"};
    expected.hotkeys = {{"Ctrl+Up", "limit_buy", 3.0, -0.25}, {"Shift+F", "close_half", std::nullopt, std::nullopt}};
    expected.theme = "dark";
    ASSERT_TRUE(read) << read.error().render();
    EXPECT_EQ(read->config, expected);
    EXPECT_EQ(read->warnings, (std::vector<std::string>{
                                  "unknown key `colour` at line 3 column 10 is ignored",
                                  "unknown key `extra` at line 26 column 1 is ignored",
                                  "unknown key `broker.proxy` at line 16 column 9 is ignored",
                              }));
}

// A misspelt risk limit or hotkey field would leave the guard off or fire
// another order than the trader wrote: the file is refused, naming the key.
// Anywhere else an unknown key is a warning and the file loads.
TEST(ParseConfig, UnknownKeysInRiskAndHotkeysAreErrorsElsewhereWarnings) {
    struct Case {
        std::string text;
        std::string error;                  // empty: loads
        std::vector<std::string> warnings;  // when it loads
    };
    const std::string broker = "[broker]\nbase_url = \"https://x\"\n";
    const std::vector<Case> cases = {
        {broker + "[risk]\nmax_order_qty = 10\n",
         "config error: unknown key `risk.max_order_qty` at line 4 column 17 (the limits are max_order_quantity, "
         "max_order_value and max_price_distance_pct)",
         {}},
        {broker + "[risk]\nmax_order_quantity = 10\nMax_order_value = 5\n",
         "config error: unknown key `risk.Max_order_value` at line 5 column 19 (the limits are max_order_quantity, "
         "max_order_value and max_price_distance_pct)",
         {}},
        {broker + "[[hotkeys]]\nkey = \"Alt+1\"\naction = \"limit_sell\"\nquantty = 100\n",
         "config error: hotkey \"Alt+1\": unknown key `hotkeys[0].quantty` at line 6 column 11 (the keys are key, "
         "action, quantity and price_offset)",
         {}},
        {"hotkeys = [{ key = \"Shift+K\", action = \"cancel_all\", offset = 1 }]\n" + broker,
         "config error: hotkey \"Shift+K\": unknown key `hotkeys[0].offset` at line 1 column 63 (the keys are key, "
         "action, quantity and price_offset)",
         {}},
        {broker + "[account]\nallowlive = true\n[tui]\nrefresh_ms = 50\ntheme = \"x\"\n",
         "",
         {"unknown key `account.allowlive` at line 4 column 13 is ignored",
          "unknown key `tui.theme` at line 7 column 9 is ignored"}},
        {broker + "[risk]\nmax_order_quantity = 10\n", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = read_config_text(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(read) << read.error().render();
            EXPECT_EQ(read->warnings, c.warnings);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().render(), c.error);
        }
    }
}

TEST(ParseConfig, PartialSectionsKeepTheirOtherDefaults) {
    Config config = parse_ok("[broker]\nbase_url = \"u\"\n[tui]\ndebug_log = \"/tmp/x.log\"\n[account]\nid = \"A\"\n");
    EXPECT_EQ(config.tui.refresh_ms, 100u);
    EXPECT_EQ(config.tui.debug_log, "/tmp/x.log");
    EXPECT_FALSE(config.account.allow_live);
}

TEST(ParseConfig, EmptyHotkeyListStaysEmpty) {
    Config config = parse_ok("hotkeys = []\n[broker]\nbase_url = \"u\"\n");
    EXPECT_TRUE(config.hotkeys.empty());
}

TEST(ParseConfig, HotkeysAsArrayOfTablesKeepTheirOrder) {
    Config config = parse_ok(R"([broker]
base_url = "u"
[[hotkeys]]
key = "Alt+a"
action = "limit_sell"
quantity = 1e3
[[hotkeys]]
key = "B"
action = "close_position"
)");
    ASSERT_EQ(config.hotkeys.size(), 2u);
    EXPECT_EQ(config.hotkeys[0], (HotkeyBinding{"Alt+a", "limit_sell", 1000.0, std::nullopt}));
    EXPECT_EQ(config.hotkeys[1].key, "B");
}

struct AcceptedCase {
    const char* name;
    std::string text;
    std::function<bool(const Config&)> check;
};

TEST(ParseConfig, AcceptsTheEdgesOfEachNumberRange) {
    const std::string broker = "[broker]\nbase_url = \"u\"\n";
    std::vector<AcceptedCase> cases = {
        {"smallest client id", broker + "client_id = -2147483648\n",
         [](const Config& c) { return c.broker.client_id == -2147483648; }},
        {"largest client id", broker + "client_id = 2147483647\n",
         [](const Config& c) { return c.broker.client_id == 2147483647; }},
        {"zero refresh", broker + "[tui]\nrefresh_ms = 0\n", [](const Config& c) { return c.tui.refresh_ms == 0; }},
        {"largest TOML integer refresh", broker + "[tui]\nrefresh_ms = 9223372036854775807\n",
         [](const Config& c) { return c.tui.refresh_ms == 9223372036854775807u; }},
        {"integer quantity", "[[hotkeys]]\nkey = \"K\"\naction = \"limit_buy\"\nquantity = 4\n" + broker,
         [](const Config& c) { return c.hotkeys.at(0).quantity == 4.0; }},
        {"largest finite offset", "[[hotkeys]]\nkey = \"K\"\naction = \"limit_buy\"\nprice_offset = -1.7976931348623157e308\n" + broker,
         [](const Config& c) { return c.hotkeys.at(0).price_offset == -std::numeric_limits<double>::max(); }},
    };
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = parse_config(c.text);
        ASSERT_TRUE(config.has_value()) << config.error().text();
        EXPECT_TRUE(c.check(*config));
    }
}

struct RejectedCase {
    const char* text;
    const char* error;  // the error text starts with this
};

TEST(ParseConfig, RejectsMissingKeysWrongTypesAndUnknownBrokerTypes) {
    const RejectedCase cases[] = {
        {"", "missing field `broker`"},
        {"[account]\nid = \"A\"\n", "missing field `broker`"},
        {"[broker]\ngateway_address = \"h:1\"\n", "missing field `base_url` for key `broker` at line 1"},
        {"[broker]\nbase_url = 5\n", "invalid type: integer `5`, expected a string for key `broker.base_url` at line 2"},
        {"[broker]\nbase_url = \"u\"\nbroker_type = \"IBKR\"\n",
         "unknown variant `IBKR`, expected `dxtrade` or `ibkr` for key `broker.broker_type`"},
        {"[broker]\nbase_url = \"u\"\nbroker_type = \"\"\n", "unknown variant ``, expected `dxtrade` or `ibkr`"},
        {"[broker]\nbase_url = \"u\"\nbroker_type = 1\n",
         "invalid type: integer `1`, expected `dxtrade` or `ibkr` for key `broker.broker_type`"},
        {"[broker]\nbase_url = \"u\"\nclient_id = 2147483648\n",
         "invalid value: integer `2147483648`, expected i32 for key `broker.client_id`"},
        {"[broker]\nbase_url = \"u\"\nclient_id = -2147483649\n",
         "invalid value: integer `-2147483649`, expected i32"},
        {"[broker]\nbase_url = \"u\"\nclient_id = \"7\"\n", "invalid type: string \"7\", expected i32"},
        {"[broker]\nbase_url = \"u\"\nclient_id = 7.0\n", "invalid type: floating point `7`, expected i32"},
        {"[broker]\nbase_url = \"u\"\nusername = 1\n", "invalid type: integer `1`, expected a string for key `broker.username`"},
        {"[broker]\nbase_url = \"u\"\n[account]\nallow_live = 1\n",
         "invalid type: integer `1`, expected a boolean for key `account.allow_live`"},
        {"[broker]\nbase_url = \"u\"\n[account]\nallow_live = \"true\"\n", "invalid type: string \"true\", expected a boolean"},
        {"[broker]\nbase_url = \"u\"\n[account]\nid = 12\n", "invalid type: integer `12`, expected a string for key `account.id`"},
        {"[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = -1\n",
         "invalid value: integer `-1`, expected u64 for key `tui.refresh_ms`"},
        {"[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = true\n", "invalid type: boolean `true`, expected u64"},
        {"[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = 1.5\n", "invalid type: floating point `1.5`, expected u64"},
        {"[broker]\nbase_url = \"u\"\n[tui]\ndebug_log = false\n", "invalid type: boolean `false`, expected a string"},
        {"theme = 3\n[broker]\nbase_url = \"u\"\n", "invalid type: integer `3`, expected a string for key `theme`"},
        {"broker = \"u\"\n", "invalid type: string \"u\", expected struct BrokerConfig for key `broker`"},
        {"account = []\n[broker]\nbase_url = \"u\"\n", "invalid type: sequence, expected struct AccountConfig"},
        {"tui = 1\n[broker]\nbase_url = \"u\"\n", "invalid type: integer `1`, expected struct TuiConfig"},
        {"hotkeys = 5\n[broker]\nbase_url = \"u\"\n", "invalid type: integer `5`, expected a sequence for key `hotkeys`"},
        {"hotkeys = [\"F1\"]\n[broker]\nbase_url = \"u\"\n",
         "invalid type: string \"F1\", expected struct HotkeyBinding for key `hotkeys[0]`"},
        {"hotkeys = [{ key = \"a\", action = \"limit_buy\" }, { key = \"b\" }]\n[broker]\nbase_url = \"u\"\n",
         "missing field `action` for key `hotkeys[1]`"},
        {"hotkeys = [{ action = \"limit_buy\" }]\n[broker]\nbase_url = \"u\"\n", "missing field `key` for key `hotkeys[0]`"},
        {"hotkeys = [{ key = \"a\", action = \"x\", quantity = \"1\" }]\n[broker]\nbase_url = \"u\"\n",
         "invalid type: string \"1\", expected f64 for key `hotkeys[0].quantity`"},
        {"hotkeys = [{ key = \"a\", action = \"x\", price_offset = true }]\n[broker]\nbase_url = \"u\"\n",
         "invalid type: boolean `true`, expected f64 for key `hotkeys[0].price_offset`"},
        {"hotkeys = [{ key = 1979-05-27, action = \"x\" }]\n[broker]\nbase_url = \"u\"\n", "invalid type: date, expected a string"},
        {"[broker]\nbase_url = \"u\"\n[account]\nid = [1]\n", "invalid type: sequence, expected a string for key `account.id`"},
        {"[broker]\nbase_url = \"u\"\nclient_id = \"a\\u0007b\"\n", "invalid type: string \"a\\u{7}b\", expected i32"},
        {"[broker]\nbase_url = \"u\"\nclient_id = \"x\\ny\"\n", "invalid type: string \"x\\ny\", expected i32"},
    };
    for (const RejectedCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto config = parse_config(c.text);
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error().kind(), model::ErrorKind::Config);
        EXPECT_THAT(config.error().text(), StartsWith(c.error));
    }
}

TEST(ParseConfig, SyntaxErrorsAndRepeatedKeysCarryTheReadersTextAndPosition) {
    const char* cases[] = {
        "[broker]\nbase_url = \"u\"\nbase_url = \"v\"\n",
        "[broker]\nbase_url = \"u\"\n[broker]\nbase_url = \"v\"\n",
        "[broker]\nbase_url = \"u\"\nbase_url.x = 1\n",
        "hotkeys = []\n[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"a\"\naction = \"b\"\n",
        "[broker]\nbase_url = \"u\n",
        "[broker\nbase_url = \"u\"\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        auto config = parse_config(text);
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error().kind(), model::ErrorKind::Config);
        EXPECT_THAT(config.error().text(), HasSubstr(" at line "));
    }
}

// A binding that could fire a nonsensical order is a configuration error
// that names the binding's key.
TEST(ParseConfig, RejectsHotkeysWithoutAPositiveFiniteQuantityOrAFiniteOffset) {
    struct Case {
        const char* binding;
        const char* error;
    };
    const std::vector<Case> cases = {
        {R"(key = "Shift+Q", action = "limit_buy", quantity = 0)", R"(hotkey "Shift+Q": quantity must be a finite number above 0 (got 0))"},
        {R"(key = "Shift+Q", action = "limit_buy", quantity = -5)", R"(hotkey "Shift+Q": quantity must be a finite number above 0 (got -5))"},
        {R"(key = "Shift+Q", action = "limit_buy", quantity = nan)", R"(hotkey "Shift+Q": quantity must be a finite number above 0 (got nan))"},
        {R"(key = "Shift+Q", action = "limit_buy", quantity = inf)", R"(hotkey "Shift+Q": quantity must be a finite number above 0 (got inf))"},
        {R"(key = "Alt+9", action = "limit_sell", quantity = 1, price_offset = nan)", R"(hotkey "Alt+9": price_offset must be a finite number (got nan))"},
        {R"(key = "Alt+9", action = "limit_sell", quantity = 1, price_offset = -inf)", R"(hotkey "Alt+9": price_offset must be a finite number (got -inf))"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("[broker]\nbase_url = \"https://x\"\n[[hotkeys]]\n") + c.binding + "\n";
        // One binding per table line: TOML inline keys become separate lines.
        std::string table = text;
        for (std::size_t at = table.find(", "); at != std::string::npos; at = table.find(", ")) table.replace(at, 2, "\n");
        auto config = parse_config(table);
        ASSERT_FALSE(config) << c.binding;
        EXPECT_EQ(config.error().render(), std::string("config error: ") + c.error) << c.binding;
    }
    EXPECT_TRUE(parse_config("[broker]\nbase_url = \"https://x\"\n[[hotkeys]]\nkey = \"K\"\naction = \"limit_buy\"\n"
                             "quantity = 0.5\nprice_offset = -0.05\n"));
}

// A key text that can never fire as written, or fires on one of the
// program's own keys, is refused with the binding (and the key it collides
// with) named; bulk actions are bindings like the others.
TEST(ParseConfig, RefusesHotkeyKeysThatCannotFireOrCollideWithABuiltInKey) {
    struct Case {
        const char* key;
        const char* action;
        const char* error;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"Atl+3", "limit_sell", R"(hotkey "Atl+3": unknown modifier "Atl" (the modifiers are Shift, Alt and Ctrl))"},
        {"shift+K", "cancel_all", R"(hotkey "shift+K": unknown modifier "shift" (the modifiers are Shift, Alt and Ctrl))"},
        {"Shift+Ctl+Up", "limit_buy", R"(hotkey "Shift+Ctl+Up": unknown modifier "Ctl" (the modifiers are Shift, Alt and Ctrl))"},
        {"+x", "limit_buy", R"(hotkey "+x": unknown modifier "" (the modifiers are Shift, Alt and Ctrl))"},
        {"F5", "limit_buy", R"(hotkey "F5": unknown key "F5")"},
        {"Alt+", "limit_buy", R"(hotkey "Alt+": no key after the last "+")"},
        {"", "limit_buy", R"(hotkey "": no key)"},
        {"Shift+1", "limit_buy",
         R"(hotkey "Shift+1": can never fire: the terminal sends Shift+1 as the character above the digit (bind that one, such as "Shift+!" for Shift+1))"},
        {"Shift+k", "cancel_all", R"(hotkey "Shift+k": can never fire: the terminal sends Shift+k as "K" (bind "Shift+K"))"},
        {"x", "limit_buy", R"(hotkey "x": collides with the built-in key "x")"},
        {"Shift+/", "flatten_all", R"(hotkey "Shift+/": collides with the built-in key "/")"},
        {"j", "cancel_symbol", R"(hotkey "j": collides with the built-in key "j")"},
        {"Up", "limit_buy", R"(hotkey "Up": collides with the built-in key "Up")"},
        {"Right", "limit_buy", R"(hotkey "Right": collides with the built-in key "Right")"},
        {"Tab", "cancel_all", R"(hotkey "Tab": collides with the built-in key "Tab")"},
        {"Enter", "limit_buy", R"(hotkey "Enter": collides with the built-in key "Enter")"},
        {"Esc", "limit_buy", R"(hotkey "Esc": collides with the built-in key "Esc")"},
        {"Shift+!", "limit_buy", ""},
        {"Ctrl+x", "limit_buy", ""},
        {"Alt+b", "limit_buy", ""},
        {"Alt+/", "limit_buy", ""},
        {"e", "limit_buy", ""},  // a letter without a command of its own
        {"Shift+Up", "limit_buy", ""},
        {"Shift+Tab", "cancel_all", ""},
        {"Ctrl+Enter", "limit_buy", ""},
        {"Alt++", "limit_buy", ""},
        {"Backspace", "limit_buy", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string text = fmt::format("[broker]\nbase_url = \"https://x\"\n[[hotkeys]]\nkey = \"{}\"\naction = \"{}\"\n",
                                             c.key, c.action);
        auto config = parse_config(text);
        if (*c.error == '\0') {
            EXPECT_TRUE(config) << config.error().render();
            continue;
        }
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error().render(), std::string("config error: ") + c.error);
        Config saved;
        saved.hotkeys = {{c.key, c.action, std::nullopt, std::nullopt}};
        auto written = saved.save("/nonexistent-dir-never-created/config.toml");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().render(), std::string("config error: ") + c.error) << "the save checks it too";
    }
}

TEST(ConfigSave, RefusesABadHotkeyBinding) {
    Config config;
    config.hotkeys = {{"Shift+Q", "limit_buy", -1.0, std::nullopt}};
    auto saved = config.save("/nonexistent-dir-never-created/config.toml");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().render(), R"(config error: hotkey "Shift+Q": quantity must be a finite number above 0 (got -1))");
}

}  // namespace
}  // namespace kelvaro::config
