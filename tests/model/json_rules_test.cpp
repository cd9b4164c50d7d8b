/*
 * Tests the per-field JSON readers and writers. An absent key and an explicit null both read as
 * "no value". Typed readers fail with text that names the key and what was found instead. The
 * writers turn a missing or non-finite number into null. read_json_value nests its optional inside
 * the result, so absence gives a successful result holding an empty value rather than an empty
 * result.
 */
#include "model/json_rules.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kelvaro::model {
namespace {

using nlohmann::json;

TEST(JsonRules, AbsentAndNullAreTheSameForEveryReader) {
    // Every reader is run on both the empty object and the explicit null, and each must give the
    // same answer for both.
    for (const json& object : {json::parse("{}"), json::parse(R"({"k": null})")}) {
        EXPECT_EQ(read_string_or_number(object, "k"), std::nullopt);
        EXPECT_EQ(read_nan_as_absent(object, "k"), std::nullopt);
        EXPECT_EQ(read_text(object, "k"), std::nullopt);
        EXPECT_EQ(read_bool(object, "k"), std::nullopt);
        EXPECT_EQ(read_int64(object, "k"), std::nullopt);
        EXPECT_EQ(read_int32(object, "k"), std::nullopt);
        EXPECT_EQ(read_double(object, "k"), std::nullopt);
        EXPECT_EQ(read_text_list(object, "k"), std::nullopt);
        EXPECT_EQ(read_text_map(object, "k"), std::nullopt);
        // The outer result must succeed before its inner value is checked, since absence is
        // reported inside the result.
        ASSERT_TRUE(read_json_value(object, "k").has_value());
        EXPECT_FALSE(read_json_value(object, "k")->has_value());
    }
}

TEST(JsonRules, ReadsTextLists) {
    const json object = json::parse(R"({"ok": ["STOCK", "", "OPTION"], "empty": [], "mixed": ["STOCK", 1],
                                        "scalar": "STOCK"})");
    EXPECT_EQ(read_text_list(object, "ok"), std::vector<std::string>({"STOCK", "", "OPTION"}));
    EXPECT_EQ(read_text_list(object, "empty"), std::vector<std::string>());
    // The error gives the zero-based index of the first non-string item, item 1 for the number at
    // position 1, and renders the value found.
    EXPECT_EQ(read_text_list(object, "mixed").error().text(), "`mixed` item 1: expected a string, found number 1");
    // A scalar where a list is expected names only the type found, not its value.
    EXPECT_EQ(read_text_list(object, "scalar").error().text(),
              "`scalar`: expected an array of strings, found string");
}

TEST(JsonRules, KeepsJsonValuesAsReceived) {
    const json object = json::parse(R"({"a": [1, {"b": null}], "f": false, "s": "x"})");
    // false is among the values to show that a falsy member is kept as received and not taken for
    // absence.
    for (const char* key : {"a", "f", "s"}) {
        const auto value = read_json_value(object, key);
        ASSERT_TRUE(value.has_value() && value->has_value()) << key;
        EXPECT_EQ((*value)->get(), object[key]);
    }
}

TEST(JsonRules, WritesNanAsAbsentNumbers) {
    struct Case {
        std::optional<double> value;
        const char* text;
    };
    // Non-finite values are written as null, like an absent one. Finite values keep a fraction
    // part, so 0.0 stays "0.0" rather than "0". Very large or small magnitudes switch to exponent
    // form with a sign and at least two exponent digits, as in "-2.5e-08".
    const Case cases[] = {
        {std::nullopt, "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {0.0, "0.0"},
        {187.5, "187.5"},
        {0.1, "0.1"},
        {1e21, "1e+21"},
        {-2.5e-8, "-2.5e-08"},
    };
    for (const auto& c : cases) EXPECT_EQ(write_nan_as_absent(c.value).dump(), c.text);
}

TEST(JsonRules, WritesStringOrNumberAsStringOrNull) {
    EXPECT_EQ(write_string_or_number(std::nullopt).dump(), "null");
    EXPECT_EQ(write_string_or_number("42").dump(), R"("42")");
    // An empty string is a present value, so it is written as "" and not as null.
    EXPECT_EQ(write_string_or_number("").dump(), R"("")");
}

TEST(JsonRules, TreatsANonObjectAsHavingNoMembers) {
    // Asking an array or a string for a member yields nothing instead of failing, and the key "0"
    // is not taken as an array index.
    EXPECT_EQ(present_member(json::array({1, 2}), "0"), nullptr);
    EXPECT_EQ(read_string_or_number(json("text"), "k"), std::nullopt);
}

}  // namespace
}  // namespace kelvaro::model
