#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Expected.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

// The Live Activity of the current playback: the episode it belongs to, fixed for
// the activity's life, and the content state the host app replaces while it plays.
//
// Both read their keyed JSON form strictly: the first key that is missing or of the
// wrong kind fails the whole record with the coder's message, and extra keys are
// ignored. No value is validated; the views decide how to show odd ones.
struct PlaybackActivityAttributes {
    struct ContentState {
        std::string title;
        std::string podcast;
        bool playing;
        bool live;
        std::int64_t positionMs;
        std::int64_t durationMs;
        double rate;
        bool dark;
        Date anchor;

        // Every field is required, so a state can never be built with one forgotten.
        ContentState(std::string title, std::string podcast, bool playing, bool live, std::int64_t positionMs,
                     std::int64_t durationMs, double rate, bool dark, Date anchor);

        static Expected<ContentState> decode(const nlohmann::json& json);
        nlohmann::json encode() const;

        // Texts compare by canonical equivalence (a precomposed é equals e followed by
        // a combining acute), the rate by IEEE equality (0 equals -0, NaN equals
        // nothing) and the anchor as an instant.
        friend bool operator==(const ContentState& lhs, const ContentState& rhs);
    };

    std::string episodeId;

    explicit PlaybackActivityAttributes(std::string episodeId) : episodeId(std::move(episodeId)) {}

    static Expected<PlaybackActivityAttributes> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
};

// Agrees with ==: texts are hashed in their canonical form, and -0 is hashed as +0.
template <>
struct std::hash<PlaybackActivityAttributes::ContentState> {
    std::size_t operator()(const PlaybackActivityAttributes::ContentState& state) const;
};
