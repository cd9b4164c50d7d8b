/*
 * Formats epoch milliseconds as ISO-8601 UTC text to the second, such as "1970-01-01T00:00:00Z",
 * and gives an empty text outside the supported years. The time is split into a day number and a
 * second of the day with floor division, so times before 1970 fall on the earlier day. The day
 * number then becomes a calendar date through era-based arithmetic, where each 400-year era has
 * 146097 days. Milliseconds are dropped, not rounded.
 */
#include "model/time_text.hpp"

#include <fmt/format.h>

namespace kelvaro::model {
namespace {

// Proleptic Gregorian calendar arithmetic on day numbers relative to
// 1970-01-01 (the days-from-civil / civil-from-days algorithms). All values
// here stay far inside 64 bits because callers check the range first.

struct CivilDate {
    std::int64_t year;
    int month;  // 1..12
    int day;    // 1..31
};

constexpr std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    // Rounds toward minus infinity for a positive divisor: floor_div(-1, 1000) is -1, where plain
    // division gives 0.
    return (value % divisor < 0) ? quotient - 1 : quotient;
}

constexpr std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    // The year counts from March, so the leap day is the last day of the year and January and
    // February belong to the year before.
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t shifted_month = month > 2 ? month - 3 : month + 9;
    // March 1 gives (153 * 0 + 2) / 5 = 0, and February 1 gives (153 * 11 + 2) / 5 = 337.
    const std::int64_t day_of_year = (153 * shifted_month + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 719468 is the day count from 0000-03-01 to 1970-01-01, so 1970-01-01 gives day 0.
    return era * 146097 + day_of_era - 719468;
}

constexpr CivilDate civil_from_days(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kMsPerDay = kMsPerSecond * kSecondsPerDay;

// The calendar range of common date libraries: years -262144 to 262143.
constexpr std::int64_t kMinYear = -262144;
constexpr std::int64_t kMaxYear = 262143;
constexpr std::int64_t kMinMs = days_from_civil(kMinYear, 1, 1) * kMsPerDay;
// The last millisecond of 31 December of `kMaxYear`: the start of the following day minus 1.
constexpr std::int64_t kMaxMs = (days_from_civil(kMaxYear, 12, 31) + 1) * kMsPerDay - 1;

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(civil_from_days(-1).year == 1969 && civil_from_days(-1).day == 31);

// Years 0..9999 as four digits; others with a sign and at least four digits.
std::string year_text(std::int64_t year) {
    // Year 12345 gives "+12345" and year -1 gives "-0001", since the width of 5 counts the sign.
    if (year >= 0 && year <= 9999) return fmt::format("{:04}", year);
    return fmt::format("{:+05}", year);
}

}  // namespace

std::string epoch_ms_to_iso(std::int64_t epoch_ms) {
    // Checking the range first keeps every product in the day arithmetic far from overflow.
    if (epoch_ms < kMinMs || epoch_ms > kMaxMs) return {};
    // An `epoch_ms` of -1 gives second -1 and day -1, so `second_of_day` is 86399 and the text is
    // "1969-12-31T23:59:59Z".
    const std::int64_t seconds = floor_div(epoch_ms, kMsPerSecond);
    const std::int64_t days = floor_div(seconds, kSecondsPerDay);
    const std::int64_t second_of_day = seconds - days * kSecondsPerDay;
    const CivilDate date = civil_from_days(days);
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year_text(date.year), date.month, date.day,
                       second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
}

}  // namespace kelvaro::model
