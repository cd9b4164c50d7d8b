/*
 * Checks parse_json_strict against nlohmann::json::parse. On valid text both must build equal
 * values that also dump to the same text. On invalid text the strict parser must fail with
 * ErrorKind::Json and carry the library's own exception message. Beyond the library, it refuses a
 * key repeated within one object and caps nesting at kMaxJsonDepth. Both of those errors give a
 * byte offset into the text.
 */
#include "model/json_strict.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kelvaro::model {
namespace {

using nlohmann::json;

// nested_arrays(3) gives "[[[]]]", which is three levels of nesting.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseJsonStrict, BuildsTheSameValueAsTheLibrary) {
    // The text covers the full unsigned 64-bit maximum, the lowest signed value, surrogate-pair
    // escapes, empty containers and an exponent number, so integer storage and string decoding
    // must both match the library.
    const std::string text = R"({"orders":[{"orderId":42,"limitPrice":101.25,"legs":[{"instrument":"AAPL"}],
        "finalStatus":false,"note":null,"big":18446744073709551615,"neg":-9223372036854775808,
        "esc":"a\"b\\c\u00e9\ud83d\ude00","empty":{},"none":[]}],"n":1e-7})";
    const auto parsed = parse_json_strict(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().render();
    EXPECT_EQ(*parsed, json::parse(text));
    // Dumps are compared as well because value equality treats an integer and a float of equal
    // value as equal, while their dumped text differs.
    EXPECT_EQ(parsed->dump(), json::parse(text).dump());
}

TEST(ParseJsonStrict, ReadsScalarsAtTheTop) {
    EXPECT_EQ(parse_json_strict("  7 "), json(7));
    EXPECT_EQ(parse_json_strict("\"x\""), json("x"));
    EXPECT_EQ(parse_json_strict("null"), json(nullptr));
}

TEST(ParseJsonStrict, RefusesARepeatedKeyAtAnyDepth) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Offsets count bytes from zero and point at the repeated key's first byte inside its quotes.
    // In {"a":1,"a":2} that is the second a, at 8.
    const Case cases[] = {
        {R"({"a":1,"a":2})", "duplicate key `a` at byte 8"},
        {R"({"a":1, "b":{"c":[{"x":1,"y":2, "x" :3}]}})", "duplicate key `x` at byte 33"},
        {R"([1,{"k":{}},{"k":null,"k":null}])", "duplicate key `k` at byte 23"},
        // Escaped forms name the same key; the message shows it as written.
        {R"({"ab":1,"\u0061b":2})", R"(duplicate key `\u0061b` at byte 9)"},
        // Quotes and colons inside strings do not confuse the position.
        {R"({"q\":":"\":","q\":":0})", R"(duplicate key `q\":` at byte 15)"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_json_strict(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        // A repeated key is reported with the same error kind as a syntax error.
        EXPECT_EQ(parsed.error().kind(), ErrorKind::Json);
        EXPECT_EQ(parsed.error().text(), c.message) << c.text;
    }
}

TEST(ParseJsonStrict, AcceptsTheSameKeyInDifferentObjects) {
    // Keys need only be unique within one object, so nested objects and sibling array items may
    // reuse them.
    for (const char* text : {R"({"a":{"a":{"a":1}}})", R"([{"a":1},{"a":2}])", R"({"a":1,"b":{"a":1}})"}) {
        const auto parsed = parse_json_strict(text);
        ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().text();
        EXPECT_EQ(*parsed, json::parse(text));
    }
}

TEST(ParseJsonStrict, ReportsSyntaxErrorsWithTheReadersOwnMessage) {
    // The cases cover empty and truncated text, trailing commas, single quotes, trailing text, a
    // control character and bytes that aren't valid UTF-8 inside strings, floats beyond double
    // range, missing separators and comments.
    for (const char* text : {"", "{", R"({"a":})", "[1,]", "{'a':1}", "[1] x", "tru", "\"\x01\"", "\"\xff\"",
                             "\"\xc3\x28\"", "1e400", "-1e400", "{\"a\" 1}", "[1 2]", "/* c */ 1"}) {
        const auto parsed = parse_json_strict(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().kind(), ErrorKind::Json);
        // The library is run on the same text. If it accepts the text, the test fails. If it
        // throws, its message from either a syntax error or a range error must equal the strict
        // parser's text exactly.
        try {
            const json accepted = json::parse(text);
            ADD_FAILURE() << "the library accepted " << text << " as " << accepted.dump();
        } catch (const json::parse_error& error) {
            EXPECT_EQ(parsed.error().text(), error.what());
        } catch (const json::out_of_range& error) {
            EXPECT_EQ(parsed.error().text(), error.what());
        }
    }
}

TEST(ParseJsonStrict, ReadsAnOverlongIntegerAsAFloat) {
    // Integers past the unsigned 64-bit range are read as floats instead of failing. The 23-digit
    // value becomes 1e23, and 2^64 is one past the unsigned maximum.
    const auto parsed = parse_json_strict("[99999999999999999999999, 18446744073709551616]");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE((*parsed)[0].is_number_float());
    EXPECT_DOUBLE_EQ((*parsed)[0].get<double>(), 1e23);
    EXPECT_TRUE((*parsed)[1].is_number_float());
}

TEST(ParseJsonStrict, AcceptsNestingUpToTheLimit) {
    // Exactly kMaxJsonDepth levels must be accepted.
    const auto parsed = parse_json_strict(nested_arrays(kMaxJsonDepth));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    // Copy, compare and write recurse per level: they must cope with the limit.
    const json copy = *parsed;
    // Copying, comparing and dumping the deepest accepted value must not fail either.
    EXPECT_EQ(copy, *parsed);
    EXPECT_EQ(copy.dump(), nested_arrays(kMaxJsonDepth));
}

TEST(ParseJsonStrict, RefusesNestingBeyondTheLimit) {
    const auto too_deep = parse_json_strict(nested_arrays(kMaxJsonDepth + 1));
    ASSERT_FALSE(too_deep.has_value());
    // The offset is the byte just after the bracket that opens one level too many. For 257 '['
    // that bracket sits at 256, so the message says 257.
    EXPECT_EQ(too_deep.error().text(), "nesting deeper than 256 levels at byte 257");

    // Objects count as well; the position skips brackets inside strings.
    std::string objects = R"({"[{":)";
    // The first key is "[{", so a position found by counting brackets in the raw text would be
    // wrong. One outer object, 255 middle objects and the last one make 257 levels. That last '{'
    // sits six bytes before the end, which puts the reported offset at size - 5.
    for (std::size_t i = 1; i < kMaxJsonDepth; ++i) objects += R"({"a":)";
    objects += R"({"b":1)";
    const auto deep_objects = parse_json_strict(objects);
    ASSERT_FALSE(deep_objects.has_value());
    EXPECT_EQ(deep_objects.error().text(),
              "nesting deeper than 256 levels at byte " + std::to_string(objects.size() - 5));
}

TEST(ParseJsonStrict, KeepsVeryLongStringsAndKeys) {
    // An 8 MiB key and an 8 MiB value must come through whole.
    const std::string long_text(8 * 1024 * 1024, 'x');
    const auto parsed = parse_json_strict("{\"" + long_text + "\":\"" + long_text + "\"}");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->at(long_text).get_ref<const std::string&>().size(), long_text.size());
}

}  // namespace
}  // namespace kelvaro::model
