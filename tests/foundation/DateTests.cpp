/*
 * Pins down how an instant in seconds becomes ISO 8601 text and how such text becomes an instant
 * again. Parsing gives an empty result for malformed input, so the tests check it before reading
 * the value; formatting gives an empty string for an instant it cannot express. The last test ties
 * equality to hashing, which unordered containers rely on.
 */
#include "platform/foundation/Date.h"

#include <gtest/gtest.h>

#include <cmath>

#include <unordered_set>

namespace {

TEST(DateTests, ParsesISO8601WithZonesAndFractions) {
    struct Case {
        const char* text;
        double since1970;
    };
    // The zone offset is subtracted from the written time: 11:00:10.5+01:00 is 10:00:10.5 UTC, and
    // 05:30:10-0430 is 10:00:10 UTC.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2001-01-01T00:00:00Z", Date::timeIntervalBetween1970AndReferenceDate},
        {"2026-12-22T10:00:10Z", 1797933610},
        {"2026-12-22T11:00:10.5+01:00", 1797933610.5},
        {"2026-12-22T05:30:10-0430", 1797933610},
        {"2024-02-29T23:59:59.25z", 1709251199.25},
        {"1969-12-31T23:59:59Z", -1},
    };
    for (const auto& c : cases) {
        const auto date = Date::fromISO8601(c.text);
        ASSERT_TRUE(date) << c.text;
        EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), c.since1970) << c.text;
    }
}

TEST(DateTests, RejectsMalformedISO8601) {
    for (const char* text : {"", "2026-12-22", "2026-12-22T10:00:10", "2026-13-01T00:00:00Z",
                             "2025-02-29T00:00:00Z", "2026-12-22T24:00:00Z", "2026-12-22T10:00:10.Z",
                             "2026-12-22T10:00:10Z junk", "2026-12-22 10:00:10Z", "+2026-12-22T10:00:10Z"})
        EXPECT_FALSE(Date::fromISO8601(text)) << text;
}

TEST(DateTests, FormatsInUTCWithMillisecondsAndRoundTrips) {
    EXPECT_EQ(Date::fromTimeIntervalSince1970(1797933610.5).iso8601(), "2026-12-22T10:00:10.500Z");
    // A negative fraction goes down to the earlier whole second: -0.25 is second -1 plus 750 ms.
    EXPECT_EQ(Date::fromTimeIntervalSince1970(-0.25).iso8601(), "1969-12-31T23:59:59.750Z");
    // Rounds to the millisecond instead of printing a sixtieth second.
    EXPECT_EQ(Date::fromTimeIntervalSince1970(59.9996).iso8601(), "1970-01-01T00:01:00.000Z");
    // Years before year 0 keep four digits after the sign.
    EXPECT_EQ(Date::fromTimeIntervalSince1970(-62167219200).iso8601(), "0000-01-01T00:00:00.000Z");
    // This is 365 days of 86400 s before the instant above, as year -1 is no leap year.
    EXPECT_EQ(Date::fromTimeIntervalSince1970(-62198755200).iso8601(), "-0001-01-01T00:00:00.000Z");
    EXPECT_EQ(Date::fromTimeIntervalSinceReferenceDate(-6.5e10).iso8601(), "-0059-03-27T04:26:40.000Z");

    const Date now = Date::now();
    const auto back = Date::fromISO8601(now.iso8601());
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->timeIntervalSince(now), 0, 0.001);
}

// Milliseconds are counted in 64 bits: an instant beyond about 292 million years from
// 1970, or not a number at all, has no text rather than an undefined conversion.
TEST(DateTests, InstantsBeyondTheMillisecondRangeHaveNoText) {
    // 9.3e15 s is 9.3e18 ms, just past the signed 64-bit limit of about 9.22e18; the 9.1e15 s
    // below still fits.
    for (const double seconds : {1e19, -1e19, 9.3e15, -9.3e15, std::nan(""), HUGE_VAL, -HUGE_VAL})
        EXPECT_EQ(Date::fromTimeIntervalSinceReferenceDate(seconds).iso8601(), "") << seconds;
    EXPECT_EQ(Date::fromTimeIntervalSince1970(9.1e15).iso8601().substr(0, 10), "288369490-");
    EXPECT_FALSE(Date::fromTimeIntervalSince1970(-9.1e15).iso8601().empty());
}

TEST(DateTests, EqualDatesHashAlike) {
    const std::hash<Date> hash;
    // As doubles, 0.0 and -0.0 compare equal but differ in their bits, so a hash of the raw bits
    // would tell them apart.
    EXPECT_EQ(hash(Date::fromTimeIntervalSinceReferenceDate(0.0)),
              hash(Date::fromTimeIntervalSinceReferenceDate(-0.0)));
    std::unordered_set<Date> dates{Date::fromTimeIntervalSince1970(1), Date::fromTimeIntervalSince1970(1)};
    EXPECT_EQ(dates.size(), 1u);
}

}  // namespace
