/*
 * Supplies the shared inputs of the live-activity view tests: a fixed anchor, a playback state
 * with overridable defaults, its context, and dump options that fix the drawing instant. Expected
 * colours are JSON objects in the form the dumped views are compared with.
 */
#pragma once

#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/widgetkit/ActivityViewContext.h"
#include "tests/support/ViewQuery.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

inline const Date anchorT = Date::fromISO8601("2026-12-22T10:00:00Z").value();

// A state the host app would send for an episode of half an hour, playing.
inline PlaybackActivityAttributes::ContentState activityState(bool playing = true, bool live = false,
                                                              std::int64_t positionMs = 90'000,
                                                              std::int64_t durationMs = 1'800'000,
                                                              bool dark = false, double rate = 1) {
    // The constructor takes the rate before dark, the reverse of this function's parameters. bool
    // and double convert into each other implicitly, so swapped arguments would still compile.
    return PlaybackActivityAttributes::ContentState("第 12 期：夜航船上的灯", "慢车电台", playing, live,
                                                    positionMs, durationMs, rate, dark, anchorT);
}

inline ActivityViewContext<PlaybackActivityAttributes> contextOf(
    PlaybackActivityAttributes::ContentState state, std::string episodeId = "ep42") {
    return {std::move(state), PlaybackActivityAttributes(std::move(episodeId))};
}

// Dump options for a frame drawn at `instant`.
inline ViewDumpOptions drawnAt(Date instant) {
    ViewDumpOptions options;
    options.environment.date = instant;
    return options;
}

inline nlohmann::json rgb(int red, int green, int blue, double opacity = 1) {
    return {{"red", red}, {"green", green}, {"blue", blue}, {"opacity", opacity}};
}

inline const nlohmann::json lightAccent = rgb(63, 138, 124);
inline const nlohmann::json darkAccent = rgb(127, 209, 192);
