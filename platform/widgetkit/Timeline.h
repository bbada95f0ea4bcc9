#pragma once

#include "platform/foundation/Date.h"

#include <concepts>
#include <optional>
#include <string>
#include <vector>

// An entry of a timeline: anything with the instant it becomes current.
template <class Entry>
concept TimelineEntry = requires(const Entry& entry) {
    { entry.date } -> std::convertible_to<Date>;
};

// When the host should ask the provider for the next timeline.
struct TimelineReloadPolicy {
    enum class Kind {
        // After the last entry's date has passed.
        atEnd,
        // Only when something outside the extension asks for a reload.
        never,
        // Once the given instant has passed.
        after,
    };

    Kind kind = Kind::atEnd;
    // Set for `after` only.
    std::optional<Date> date;

    static const TimelineReloadPolicy atEnd;
    static const TimelineReloadPolicy never;
    static TimelineReloadPolicy after(Date date) { return {Kind::after, date}; }

    // "atEnd", "never", or "after <ISO 8601 instant>", for tools and test messages.
    std::string description() const {
        switch (kind) {
            case Kind::atEnd:
                return "atEnd";
            case Kind::never:
                return "never";
            case Kind::after:
                return "after " + (date ? date->iso8601() : std::string("?"));
        }
        return {};
    }

    bool operator==(const TimelineReloadPolicy&) const = default;
};

inline const TimelineReloadPolicy TimelineReloadPolicy::atEnd{TimelineReloadPolicy::Kind::atEnd,
                                                              std::nullopt};
inline const TimelineReloadPolicy TimelineReloadPolicy::never{TimelineReloadPolicy::Kind::never,
                                                              std::nullopt};

// Entries in the order they become current, and when to ask for more.
template <class Entry>
struct Timeline {
    std::vector<Entry> entries;
    TimelineReloadPolicy policy = TimelineReloadPolicy::atEnd;
};
