/*
 * Checks epoch_ms_to_iso, which turns milliseconds since 1970 into an ISO 8601 UTC text in whole
 * seconds. A table pins known instants: negative times, leap days, years outside 0000 to 9999, and
 * both ends of the accepted range, past which the result is an empty string. A second test
 * compares 20 000 random instants with a reference built on the C library's gmtime_r.
 */
#include "model/time_text.hpp"

#include <ctime>
#include <limits>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kelvaro::model {
namespace {

struct EpochCase {
    std::int64_t ms;
    const char* iso;
};

TEST(EpochMsToIso, FormatsKnownInstants) {
    constexpr std::int64_t kMin = -8334632851200000;  // -262144-01-01T00:00:00.000
    constexpr std::int64_t kMax = 8210298412799999;   // +262143-12-31T23:59:59.999
    // Milliseconds are dropped, not rounded: 999 still shows 00:00:00, and 1'700'000'000'123 shows
    // the whole second 22:13:20.
    const EpochCase cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1'700'000'000'123, "2023-11-14T22:13:20Z"},
        {999, "1970-01-01T00:00:00Z"},
        // Negative values round toward the past, not toward zero.
        {-1, "1969-12-31T23:59:59Z"},
        {-1000, "1969-12-31T23:59:59Z"},
        {-1001, "1969-12-31T23:59:58Z"},
        {951'782'400'000, "2000-02-29T00:00:00Z"},
        {951'868'799'999, "2000-02-29T23:59:59Z"},
        {4'107'542'400'000, "2100-03-01T00:00:00Z"},  // 2100 is not a leap year
        {-62'135'596'800'000, "0001-01-01T00:00:00Z"},
        {-62'167'219'200'000, "0000-01-01T00:00:00Z"},
        {-62'167'219'200'001, "-0001-12-31T23:59:59Z"},
        {253'402'300'799'999, "9999-12-31T23:59:59Z"},
        {253'402'300'800'000, "+10000-01-01T00:00:00Z"},
        {kMin, "-262144-01-01T00:00:00Z"},
        {kMax, "+262143-12-31T23:59:59Z"},
        {kMin - 1, ""},
        {kMax + 1, ""},
        {std::numeric_limits<std::int64_t>::min(), ""},
        {std::numeric_limits<std::int64_t>::max(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(epoch_ms_to_iso(c.ms), c.iso) << "ms=" << c.ms;
}

// The C library's calendar (64-bit time_t) as an independent reference over
// the whole range, years before 0 and after 9999 included.
std::string reference_iso(std::int64_t ms) {
    // Division truncates toward zero, so the next line floors it. For -1001, ms / 1000 is -1 with
    // remainder -1, seconds becomes -2, and the text is 23:59:58, as in the table above.
    std::int64_t seconds = ms / 1000;
    if (ms % 1000 < 0) --seconds;
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // With a 64-bit time_t, gmtime_r covers the whole drawn range. A null return shows up as a
    // mismatching text instead of a crash.
    if (gmtime_r(&time, &parts) == nullptr) return "gmtime failed";
    const long year = parts.tm_year + 1900L;
    // Years 0 to 9999 print as four digits. Any other year gets an explicit sign and at least four
    // digits, e.g. +10000 or -0001, the same form the table expects.
    const std::string year_text = (year >= 0 && year <= 9999) ? fmt::format("{:04}", year) : fmt::format("{:+05}", year);
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year_text, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour, parts.tm_min, parts.tm_sec);
}

TEST(EpochMsToIso, AgreesWithTheCLibraryAcrossTheRange) {
    // The fixed seed makes every run draw the same instants. Even draws span the whole accepted
    // range, and odd draws stay within 4e12 ms of the epoch, where most real times fall.
    std::mt19937_64 random(20240229);
    std::uniform_int_distribution<std::int64_t> anywhere(-8334632851200000, 8210298412799999);
    std::uniform_int_distribution<std::int64_t> near_epoch(-4'000'000'000'000, 4'000'000'000'000);
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t ms = (i % 2 == 0) ? anywhere(random) : near_epoch(random);
        // ASSERT stops at the first mismatch, so one bad conversion does not flood the output with
        // up to 20 000 failures.
        ASSERT_EQ(epoch_ms_to_iso(ms), reference_iso(ms)) << "ms=" << ms;
    }
}

}  // namespace
}  // namespace kelvaro::model
