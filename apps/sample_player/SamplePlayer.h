#pragma once

#include "apps/sample_player/Player.h"
#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Expected.h"
#include "platform/foundation/URL.h"
#include "platform/host/kit/Activity.h"
#include "shared/WidgetCommand.h"
#include "shared/WidgetShared.h"

#include <cstdio>
#include <functional>
#include <optional>

// The sample player as a host app: it carries out the widget's commands and shows
// the result everywhere the user can see it. After every change it rewrites the state
// file (and, for a new episode, the artwork) in the shared container, asks the widget
// host to reload the widget, and updates the Live Activity. Each episode has an
// activity of its own, since the activity's deep link names the episode.
//
// It prints one line, flushed, for each command it receives ("command next") and each
// link it is asked to open ("open tovana://player?id=…"), which tests and the preview
// read. Everything but the constructor runs on the app's main actor.
class SamplePlayer {
public:
    struct Options {
        URL container;
        Player::Options player;
        std::FILE* out = stdout;
        std::FILE* errors = stderr;
        std::function<Date()> now = [] { return Date::now(); };
    };

    static constexpr std::string_view widgetKind = WidgetShared::widgetKind;

    explicit SamplePlayer(Options options);

    // Publishes the first episode: files, reload, activity. Fails only when the state
    // file cannot be written.
    Status start();
    void handle(WidgetCommand command);
    void openURL(const URL& url);
    // Pauses, ends the activity with its final state, and leaves the widget showing
    // the episode paused where it stopped.
    void stop();

    const Player& player() const { return m_player; }
    const std::optional<Activity<PlaybackActivityAttributes>>& activity() const { return m_activity; }

private:
    // Writes what changed and tells the widget host; false when the state file could not be written.
    bool publish(bool newEpisode, Date now);
    void report(const char* what, const std::string& detail);

    Options m_options;
    Player m_player;
    std::optional<Activity<PlaybackActivityAttributes>> m_activity;
};
