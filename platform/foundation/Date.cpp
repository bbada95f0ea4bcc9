/*
 * Converts between instants and ISO 8601 text through day counts relative to 1970-01-01. Parsing
 * reads fields left to right with a shared position, checks their ranges, then turns the calendar
 * date into days and subtracts the zone offset. Formatting goes the other way, splitting rounded
 * milliseconds into whole days and a time of day, always in UTC.
 */
#include "platform/foundation/Date.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (Howard Hinnant's algorithm).
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end. For 2001-01-01 this gives year 2000, era 5 and day 306 of the
    // year, hence 5 * 146097 + 306 - 719468 = 11323 days.
    year -= month <= 2;
    // Division truncates toward zero, so the shift by 399 makes negative years round down: year -1
    // lands in era -1 as year 399 of it.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // The formula (153 * m + 2) / 5 gives the days before month m counted from March: 0 for March,
    // 31 for April, 61 for May.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Inverse of daysFromCivil(). Day -1 becomes 719467, which is era 4, year 369 of it, day 305,
// month index 9, and so 1969-12-31.
constexpr CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // The corrections take out the leap days passed so far, so that dividing by 365 gives a year
    // from 0 to 399, even on the last day of an era.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

// The month must be 1 to 12, as it indexes the table.
constexpr unsigned daysInMonth(std::int64_t year, unsigned month) {
    constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

// Reads exactly `count` digits at `pos`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t count) {
    // On failure the position stays where it was, since it moves only after all digits have been
    // read.
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

Date Date::now() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return fromTimeIntervalSince1970(std::chrono::duration<double>(sinceEpoch).count());
}

std::optional<Date> Date::fromISO8601(std::string_view text) {
    std::size_t pos = 0;
    const auto year = digits(text, pos, 4);
    if (!year || !expect(text, pos, '-')) return std::nullopt;
    const auto month = digits(text, pos, 2);
    if (!month || !expect(text, pos, '-')) return std::nullopt;
    const auto day = digits(text, pos, 2);
    if (!day || !(expect(text, pos, 'T') || expect(text, pos, 't'))) return std::nullopt;
    const auto hour = digits(text, pos, 2);
    if (!hour || !expect(text, pos, ':')) return std::nullopt;
    const auto minute = digits(text, pos, 2);
    if (!minute || !expect(text, pos, ':')) return std::nullopt;
    const auto second = digits(text, pos, 2);
    if (!second) return std::nullopt;
    // The month is tested before daysInMonth() uses it. 2000-02-29 passes and 2100-02-29 does not;
    // a leap second written as 60 is refused.
    if (*month < 1 || *month > 12 || *day < 1 || static_cast<unsigned>(*day) > daysInMonth(*year, *month) ||
        *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;

    double fraction = 0;
    // Either a point or a comma starts the fraction, and at least one digit must follow. For ".25"
    // the loop adds 2 * 0.1 and 5 * 0.01.
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        ++pos;
        double scale = 0.1;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            fraction += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }

    // The zone is required: an instant without one names no single point in time.
    int offsetSeconds = 0;
    if (expect(text, pos, 'Z') || expect(text, pos, 'z')) {
        offsetSeconds = 0;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        const auto offsetHours = digits(text, pos, 2);
        if (!offsetHours) return std::nullopt;
        // The colon is optional, so "+0100" reads like "+01:00", but the minutes are not: "+01"
        // fails.
        expect(text, pos, ':');
        const auto offsetMinutes = digits(text, pos, 2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
        offsetSeconds = sign * (*offsetHours * 3600 + *offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    // Trailing text makes the whole parse fail.
    if (pos != text.size()) return std::nullopt;

    const std::int64_t days =
        daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    // Local time runs ahead of UTC by the offset, so it is subtracted: 11:00:10+01:00 becomes
    // 10:00:10 UTC.
    const std::int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - offsetSeconds;
    return fromTimeIntervalSince1970(static_cast<double>(seconds) + fraction);
}

std::string Date::iso8601() const {
    // Rounding to whole milliseconds first keeps 59.9996 s from printing as "60.000".
    const double totalMs = std::round(timeIntervalSince1970() * 1000.0);
    // Milliseconds are counted in 64 bits, about 292 million years either side of 1970;
    // an instant beyond (or not finite) has no text, and is never converted out of range.
    constexpr double msRange = 9.2e18;  // just inside ±2^63
    // Written as a negated less-than so that NaN, which fails every ordered comparison, also
    // returns the empty string.
    if (!(std::fabs(totalMs) < msRange)) return {};
    const auto ms = static_cast<std::int64_t>(totalMs);
    const std::int64_t msPerDay = 86'400'000;
    std::int64_t days = ms / msPerDay;
    std::int64_t msOfDay = ms % msPerDay;
    // Before 1970 the remainder is negative, so a day is borrowed: -1 ms becomes day -1 and
    // 86399999 ms, printed as 1969-12-31T23:59:59.999Z.
    if (msOfDay < 0) {
        msOfDay += msPerDay;
        --days;
    }
    const CivilDate date = civilFromDays(days);
    // A year before year 0 keeps four digits after its sign, as ISO 8601 writes it
    // ("-0059"); printf's width would count the sign and give "-059".
    const long long year = date.year;
    char text[48];
    std::snprintf(text, sizeof text, "%s%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", year < 0 ? "-" : "",
                  year < 0 ? -year : year, date.month, date.day, static_cast<int>(msOfDay / 3'600'000),
                  static_cast<int>(msOfDay / 60'000 % 60), static_cast<int>(msOfDay / 1000 % 60),
                  static_cast<int>(msOfDay % 1000));
    return text;
}

std::size_t std::hash<Date>::operator()(const Date& date) const noexcept {
    // -0 and +0 are the same instant and must hash alike.
    const double seconds = date.timeIntervalSinceReferenceDate();
    // Hashes the same seconds that equality compares, so equal dates get equal hashes.
    return std::hash<double>{}(seconds == 0 ? 0.0 : seconds);
}
