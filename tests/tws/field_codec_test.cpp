// Writing and reading fields: number forms, unset markers, strictness and
// the \uXXXX escapes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "tws/field_reader.hpp"
#include "tws/field_writer.hpp"
#include "tws/unescape.hpp"
#include "tws_test_util.hpp"

namespace kelvaro::tws {
namespace {

using tws_test::bar_fields;
using tws_test::nul_fields;
using ::testing::HasSubstr;

// Every field is followed by a NUL, shown as the trailing "|" of each item in bar form.
TEST(FieldWriter, WritesEveryKindWithNulTerminators) {
    FieldWriter w;
    w.add_int(-1).add_int(std::optional<std::int64_t>{}).add_int(std::int64_t{1234567890123});
    w.add_bool(true).add_bool(false).add_text("DU1234567").add_text(std::string("a\0b", 3)).add_empty();
    // An empty optional int and add_empty both give an empty field, and the NUL inside "a\0b" is
    // dropped so it cannot split the field.
    EXPECT_EQ(bar_fields(w.payload()), "-1||1234567890123|1|0|DU1234567|ab||");
}

// Each value must come out as a plain decimal that reads back exactly, never in exponent form.
TEST(FieldWriter, DoublesUseTheShortestPlainDecimalForm) {
    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c : {Case{10.5, "10.5"}, Case{0.01, "0.01"}, Case{150.25, "150.25"}, Case{100, "100"},
                          Case{-0.1, "-0.1"}, Case{1e7, "10000000"}, Case{0.1 + 0.2, "0.30000000000000004"}}) {
        FieldWriter w;
        w.add_double(c.value);
        EXPECT_EQ(bar_fields(w.payload()), std::string(c.text) + "|");
    }
    FieldWriter unset;
    // An empty optional, NaN and infinity all become the same empty unset field.
    unset.add_double(std::optional<double>{}).add_double(std::numeric_limits<double>::quiet_NaN());
    unset.add_double(std::numeric_limits<double>::infinity());
    EXPECT_EQ(bar_fields(unset.payload()), "|||");
}

// Only an empty piece after the final NUL is discarded; an unterminated tail such as "b" in "a|b"
// is kept as a field.
TEST(SplitFields, DropsOnlyTheItemAfterTheLastNul) {
    EXPECT_THAT(tws_test::SplitPayload(nul_fields("9|1|1001|")).fields, ::testing::ElementsAre("9", "1", "1001"));
    EXPECT_THAT(tws_test::SplitPayload(nul_fields("a|||")).fields, ::testing::ElementsAre("a", "", ""));
    EXPECT_THAT(tws_test::SplitPayload(nul_fields("a|b")).fields, ::testing::ElementsAre("a", "b"));
    // An empty payload has no fields at all, not one empty field.
    EXPECT_TRUE(split_fields("").empty());
}

// Fields are read in order, one per call; the letters only name each field in error text.
TEST(FieldReader, ReadsNumbersAsJavaWritesThemAndMapsUnsetMarkers) {
    const tws_test::SplitPayload split(nul_fields(
        "0.0|1.0E7|1.7976931348623157E308|Infinity|-1.5||"           // doubles
        "2147483647||42|"                                              // optional ints
        "1,000.5|9223372036854775807|-9223372036854775808|2147483647|"  // decimals
        "|1|0|3|9007199254740|"));                                    // bools, long
    FieldReader r(split.fields, "test");
    EXPECT_EQ(r.read_double("a"), 0.0);
    EXPECT_EQ(r.read_double("b"), 1e7);
    // The largest finite double is the unset marker and reads as nullopt, while "Infinity" reads
    // as a real infinity.
    EXPECT_EQ(r.read_double("c"), std::nullopt);
    EXPECT_EQ(r.read_double("d"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.read_double("e"), -1.5);
    EXPECT_EQ(r.read_double("f"), std::nullopt);
    // 2147483647 and an empty field both mean an unset optional int.
    EXPECT_EQ(r.read_optional_int("g"), std::nullopt);
    EXPECT_EQ(r.read_optional_int("h"), std::nullopt);
    EXPECT_EQ(r.read_optional_int("i"), 42);
    // Decimals accept comma grouping ("1,000.5" gives 1000.5), and the long and int extremes are
    // unset markers.
    EXPECT_EQ(r.read_decimal("j"), 1000.5);
    EXPECT_EQ(r.read_decimal("k"), std::nullopt);
    EXPECT_EQ(r.read_decimal("l"), std::nullopt);
    EXPECT_EQ(r.read_decimal("m"), std::nullopt);
    // Empty and "0" read as false, while any other number such as "3" reads as true.
    EXPECT_FALSE(r.read_bool("n"));
    EXPECT_TRUE(r.read_bool("o"));
    EXPECT_FALSE(r.read_bool("p"));
    EXPECT_TRUE(r.read_bool("q"));
    EXPECT_EQ(r.read_long("r"), 9007199254740);
    // finish reports success only because no read above failed.
    EXPECT_TRUE(r.finish().has_value());
}

TEST(FieldReader, NonNumericNumbersAreErrorsNamingTheField) {
    struct Case {
        const char* text;
        int kind;  // 0 int, 1 double, 2 decimal, 3 bool, 4 long
    };
    for (const Case& c : {Case{"12x", 0}, Case{" 12", 0}, Case{"1.5", 0}, Case{"3000000000", 0}, Case{"abc", 1},
                          Case{"1.5.1", 1}, Case{"nan", 1}, Case{"inf", 1}, Case{"+1", 1}, Case{"1 2", 2},
                          Case{"yes", 3}, Case{"0x10", 4}}) {
        const tws_test::SplitPayload split(nul_fields(std::string(c.text) + "|"));
        FieldReader r(split.fields, "orderStatus");
        switch (c.kind) {
            // A failed int read yields 0; the error itself only shows up in finish.
            case 0: EXPECT_EQ(r.read_int("filled"), 0); break;
            case 1: r.read_double("filled"); break;
            case 2: r.read_decimal("filled"); break;
            case 3: r.read_bool("filled"); break;
            default: r.read_long("filled"); break;
        }
        const auto done = r.finish();
        ASSERT_FALSE(done.has_value()) << c.text;
        // The error names the message label, the field name and its index, here #0.
        EXPECT_THAT(done.error().text(), HasSubstr("orderStatus: field filled (#0) is not a number")) << c.text;
    }
}

TEST(FieldReader, MissingFieldIsAnErrorAndTheFirstErrorIsKept) {
    const tws_test::SplitPayload split(nul_fields("x|1|"));
    const auto& fields = split.fields;
    FieldReader r(fields, "position");
    r.read_int("version");  // "x": first error
    r.read_int("conId");
    r.read_text("symbol");  // past the end
    // The later past-the-end read does not replace the first error.
    EXPECT_THAT(r.finish().error().text(), HasSubstr("field version (#0) is not a number"));

    // The third argument starts reading at index 1, and error text keeps counting from the start
    // of the message, so account is #2.
    FieldReader short_reader(fields, "position", 1);
    short_reader.read_int("version");
    EXPECT_EQ(short_reader.read_text("account"), "");
    EXPECT_EQ(short_reader.finish().error().text(), "TWS position: message ends before field account (#2)");
}

TEST(FieldReader, CountsThatCannotFitTheMessageAreErrors) {
    const tws_test::SplitPayload split(nul_fields("2|a|b|c|d|"));
    FieldReader fits(split.fields, "m");
    // Two legs of two fields each need four fields, exactly the four left after the count.
    EXPECT_EQ(fits.read_count("legs", 2), 2u);
    EXPECT_TRUE(fits.finish().has_value());
    // Three legs need six fields but only four remain; a negative or huge count also fails, and
    // each failure yields 0.
    for (const char* count : {"3", "-1", "2147483647"}) {
        const tws_test::SplitPayload bad(nul_fields(std::string(count) + "|a|b|c|d|"));
        FieldReader r(bad.fields, "m");
        EXPECT_EQ(r.read_count("legs", 2), 0u);
        EXPECT_THAT(r.finish().error().text(), HasSubstr("does not fit")) << count;
    }
}

// A surrogate pair becomes one four-byte UTF-8 sequence; short, non-hex or unpaired escapes and a
// plain backslash pass through unchanged.
TEST(Unescape, TurnsEscapesIntoUtf8AndKeepsMalformedOnes) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"APPLE INC \\u00e9", "APPLE INC \xc3\xa9"},
                          Case{"\\u0041\\u20AC", "A\xe2\x82\xac"},
                          Case{"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
                          Case{"plain", "plain"},
                          Case{"\\u12", "\\u12"},
                          Case{"\\u12zz tail", "\\u12zz tail"},
                          Case{"\\ud83d alone", "\\ud83d alone"},
                          Case{"\\ude00", "\\ude00"},
                          Case{"C:\\users", "C:\\users"}}) {
        EXPECT_EQ(unescape_unicode(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace kelvaro::tws
