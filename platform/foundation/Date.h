#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// An absolute point in time, independent of any calendar or zone.
//
// It is held as seconds since the reference instant 2001-01-01T00:00:00Z, the
// same origin the activity coder writes dates in, so a date survives a round
// trip through that coder unchanged.
class Date {
public:
    // Seconds from 1970-01-01T00:00:00Z to 2001-01-01T00:00:00Z.
    static constexpr double timeIntervalBetween1970AndReferenceDate = 978307200.0;

    constexpr Date() = default;

    static Date now();
    static constexpr Date fromTimeIntervalSinceReferenceDate(double seconds) { return Date(seconds); }
    static constexpr Date fromTimeIntervalSince1970(double seconds) {
        return Date(seconds - timeIntervalBetween1970AndReferenceDate);
    }
    // Parses an ISO 8601 instant with its zone: 2026-12-22T10:00:10Z, 2026-12-22T11:00:10.5+01:00.
    static std::optional<Date> fromISO8601(std::string_view text);

    constexpr double timeIntervalSinceReferenceDate() const { return m_seconds; }
    constexpr double timeIntervalSince1970() const {
        return m_seconds + timeIntervalBetween1970AndReferenceDate;
    }
    constexpr double timeIntervalSince(Date other) const { return m_seconds - other.m_seconds; }
    constexpr Date addingTimeInterval(double seconds) const { return Date(m_seconds + seconds); }

    // ISO 8601 in UTC with milliseconds: 2026-12-22T10:00:10.000Z.
    std::string iso8601() const;

    constexpr auto operator<=>(const Date&) const = default;
    constexpr bool operator==(const Date&) const = default;

private:
    constexpr explicit Date(double seconds) : m_seconds(seconds) {}
    double m_seconds = 0;
};

template <>
struct std::hash<Date> {
    std::size_t operator()(const Date& date) const noexcept;
};

// A closed range of instants, as timer-driven views take it.
struct DateInterval {
    Date lowerBound;
    Date upperBound;
    double duration() const { return upperBound.timeIntervalSince(lowerBound); }
    bool operator==(const DateInterval&) const = default;
};
