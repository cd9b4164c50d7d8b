// Hostile and unusual TOML documents: each must end in a value or an error,
// never in a crash. Files named error-* must be rejected, value-* accepted.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/config.hpp"
#include "config/test_support.hpp"
#include "config/toml_depth_guard.hpp"
#include "support/test_paths.hpp"

namespace kelvaro::config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Builds the deep inputs below. Reserving first avoids repeated reallocation across up to 200000
// appends.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// A minimal valid broker table. The other cases add it so that only depth or size can make them
// fail.
const std::string kBroker = "[broker]\nbase_url = \"https://trade.example.com\"\n";

TEST(TomlCorpus, EveryFileGivesItsExpectedOutcome) {
    fs::path corpus = fs::path(test::corpus_dir()) / "toml";
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        auto config = parse_config(test_support::read_file(entry.path()));
        if (name.starts_with("error-")) {
            ASSERT_FALSE(config.has_value());
            EXPECT_EQ(config.error().kind(), model::ErrorKind::Config);
            EXPECT_FALSE(config.error().text().empty());
        } else {
            // A file with neither prefix fails here instead of being treated as one of the two
            // kinds.
            ASSERT_TRUE(name.starts_with("value-")) << "corpus files are named error-* or value-*";
            ASSERT_TRUE(config.has_value()) << config.error().text();
            EXPECT_EQ(config->broker.base_url, "https://trade.example.com");
        }
        ++files;
    }
    // Stops an empty or misplaced corpus folder from passing with zero iterations.
    EXPECT_GE(files, 30u);
}

// Depths far past what the reader's recursion survives on a normal stack.
TEST(TomlCorpus, ExtremeNestingIsRejectedBeforeTheReaderSeesIt) {
    const std::size_t deep = 200000;
    // The cases cover dotted keys, table headers, array-of-table headers, inline tables, bare
    // nested brackets, and deep/8 repeats of a piece that opens several levels at once. That last
    // case is never closed, so the depth error must win over the syntax error.
    const std::string cases[] = {
        kBroker + "a" + repeat(".a", deep) + " = 1\n",
        "[a" + repeat(".a", deep) + "]\n" + kBroker,
        "[[a" + repeat(".a", deep) + "]]\n" + kBroker,
        kBroker + "x = { a" + repeat(".a", deep) + " = 1 }\n",
        kBroker + "x = [" + repeat("{ a.a.a = [", deep / 8) + "\n",
        kBroker + "x = " + repeat("[", deep) + repeat("]", deep) + "\n",
    };
    for (const std::string& text : cases) {
        // Only the first 60 characters go into the trace, which keeps a failure readable.
        SCOPED_TRACE(text.substr(0, 60));
        auto config = parse_config(text);
        ASSERT_FALSE(config.has_value());
        EXPECT_THAT(config.error().text(), HasSubstr("exceeded maximum nesting depth of 256"));
    }
}

TEST(TomlCorpus, LargeButFlatDocumentsAreRead) {
    // An 8 MiB string value checks that sheer size is not mistaken for depth.
    std::string long_url(8 * 1024 * 1024, 'u');
    auto config = parse_config("[broker]\nbase_url = \"" + long_url + "\"\n");
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->broker.base_url.size(), long_url.size());

    // 20000 sibling array-of-table entries, each shallow, must all be read and kept.
    std::string many = kBroker + repeat("[[hotkeys]]\nkey = \"K\"\naction = \"limit_buy\"\nquantity = 0.5\n", 20000);
    config = parse_config(many);
    ASSERT_TRUE(config.has_value()) << config.error().text();
    EXPECT_EQ(config->hotkeys.size(), 20000u);
}

struct DepthCase {
    const char* text;
    std::size_t deepest_accepted;  // accepted with this bound, rejected with one less
};

// The depth estimate must never fall short of the real depth, and text in
// strings and comments must not count.
TEST(TomlNestingCheck, EstimatesDepthFromKeysTablesAndBrackets) {
    // Each name in a key or header adds one, and each bracket opened in a value adds one. For
    // example, "[a.b]" then "c" gives 3, and "a = [[1]]" gives 3 from a and two brackets. Dots and
    // brackets inside strings, comments and quoted keys must not count.
    const DepthCase cases[] = {
        {"a = 1", 1},
        {"a.b.c = 1", 3},
        {"a . b . c = 1", 3},
        {"[a.b]\nc = 1", 3},
        {"[[a.b]]\nc.d = 1", 5},
        {"a = [[1]]", 3},
        {"a = [\n  [\n    1.5, 2.5\n  ],\n]", 3},
        {"a = { b = { c.d = [1] } }", 5},
        {"[t]\na.b = [{ c = 1 }]", 5},
        {"a = \"[[[{{{...\"\nb = '[[[.'\n# [[[ . . . {{{", 1},
        {"a = \"\"\"\n[[[ \\\"\"\" ...\n\"\"\"\nb.c = 1", 2},
        {"a = '''\n[[[ ''' \nb.c = 1", 2},
        {"a = \"\"\"x\"\"\"\"\"\nb.c = 1", 2},
        {"a = \"\"\nb.c = 1", 2},
        {"\"a.b.c\".d = 1", 2},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Checking both at the bound and at one below it pins the estimate exactly. An estimate
        // too high fails the first call, and one too low lets the second pass.
        EXPECT_TRUE(check_toml_nesting(c.text, c.deepest_accepted).has_value());
        auto rejected = check_toml_nesting(c.text, c.deepest_accepted - 1);
        ASSERT_FALSE(rejected.has_value());
        EXPECT_THAT(rejected.error().text(), HasSubstr("exceeded maximum nesting depth of"));
    }
}

TEST(TomlNestingCheck, NamesTheLineOfTheDeepestPlace) {
    // The comment and the multi-line string contain dots that must not count. Only c.d.e, on the
    // sixth line of the text, goes past 2, so that line is the one named.
    auto rejected = check_toml_nesting("a = 1\n# x.y.z\nb = \"\"\"\n.\n\"\"\"\nc.d.e = 1\n", 2);
    ASSERT_FALSE(rejected.has_value());
    EXPECT_EQ(rejected.error().text(), "exceeded maximum nesting depth of 2 at line 6");
}

TEST(ConfigExample, ParsesAndDocumentsTheDefaults) {
    // The example config lives two folders above the corpus directory. Its hotkeys must equal
    // default_hotkeys(), and it must keep live trading off.
    fs::path example = fs::path(test::corpus_dir()) / ".." / ".." / "config.example.toml";
    ASSERT_TRUE(fs::exists(example)) << example;
    auto config = parse_config(test_support::read_file(example));
    ASSERT_TRUE(config.has_value()) << config.error().text();
    EXPECT_EQ(config->broker.broker_type, BrokerType::DxTrade);
    EXPECT_FALSE(config->broker.base_url.empty());
    EXPECT_FALSE(config->account.allow_live);
    EXPECT_EQ(config->tui.refresh_ms, 100u);
    EXPECT_EQ(config->hotkeys, default_hotkeys());
}

}  // namespace
}  // namespace kelvaro::config
