/*
 * Checks the text debug_text gives for optionals, numbers, strings, lists and maps, and checks
 * is_valid_utf8 on well-formed and malformed byte strings. Optionals read as None or Some(...).
 * Whole doubles keep a ".0". Strings are quoted with quote, backslash and newline escaped. Maps
 * print in std::map key order.
 */
#include "model/debug_text.hpp"
#include "model/text.hpp"

#include <gtest/gtest.h>

namespace kelvaro::model {
namespace {

TEST(DebugText, OptionalsNumbersTextsListsAndMaps) {
    EXPECT_EQ(debug_text(std::optional<double>{}), "None");
    EXPECT_EQ(debug_text(std::optional<double>{1.0}), "Some(1.0)");
    EXPECT_EQ(debug_text(std::optional<double>{0.25}), "Some(0.25)");
    EXPECT_EQ(debug_text(std::optional<double>{-3.0}), "Some(-3.0)");
    EXPECT_EQ(debug_text(std::optional<std::string>{"x"}), "Some(\"x\")");
    EXPECT_EQ(debug_text(std::optional<bool>{true}), "Some(true)");
    // The input holds a quote, a backslash and a newline, and each comes out as a two-character
    // escape inside the surrounding quotes.
    EXPECT_EQ(debug_text(std::string("a\"b\\c\n")), "\"a\\\"b\\\\c\\n\"");
    EXPECT_EQ(debug_text(std::vector<std::string>{}), "[]");
    EXPECT_EQ(debug_text(std::vector<std::string>{"a", "b"}), "[\"a\", \"b\"]");
    EXPECT_EQ(debug_text(std::map<std::string, std::string>{{"k", "v"}, {"l", "w"}}), "{\"k\": \"v\", \"l\": \"w\"}");
}

TEST(DebugText, LargeAndTinyNumbersKeepAnExponentOrFraction) {
    // These values must keep a fraction or an exponent in their text, and they must read back
    // through stod to exactly the same double.
    for (double v : {1e16, 1e-7, 123456789.0}) {
        std::string text = debug_text(v);
        EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
        EXPECT_EQ(std::stod(text), v);
    }
}

TEST(Utf8, AcceptsWellFormedAndRejectsMalformed) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // The valid cases cover the empty string, ASCII and a mix of multi-byte sequences. The invalid
    // ones cover a stray byte, an overlong form, a surrogate, a truncated sequence and a code
    // point out of range.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xc2\xbd \xe2\x97\x8f \xf0\x9f\x98\x80", true},
        {"\xff", false},
        {"\xc0\xaf", false},          // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xe2\x97", false},          // truncated
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
    };
    // The raw bytes are streamed into the failure message, so a failing case shows its input.
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace kelvaro::model
