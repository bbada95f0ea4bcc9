#pragma once

#include "apps/mpris_bridge/Artwork.h"
#include "apps/mpris_bridge/ArtworkFetcher.h"
#include "apps/mpris_bridge/PlayerChooser.h"
#include "apps/mpris_bridge/PlayerControl.h"
#include "apps/mpris_bridge/PlayerSnapshot.h"
#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"
#include "platform/host/kit/Activity.h"
#include "shared/WidgetCommand.h"
#include "shared/WidgetShared.h"
#include "shared/WidgetState.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

// The bridge as a host app: it follows one MPRIS player (PlayerChooser picks it) and
// shows it everywhere the user looks. It writes the widget's state file and the cover
// into the shared container and asks the widget host to reload the widget; it starts
// the Live Activity when a track plays, updates it when its clock would otherwise go
// wrong, and ends it when the player stops or leaves. The widget's and the activity's
// commands go to the player; what changes then comes back as the player's signals.
//
// It prints one flushed line on standard output for each player it follows
// ("following org.mpris.MediaPlayer2.mpv", "following none"), each command
// ("command next") and each link ("open tovana://player?id=…"). Everything but the
// constructor runs on the app's main actor.
class MprisBridge {
public:
    struct Options {
        URL container;
        // The --player name; empty follows any player.
        std::string player;
        bool dark = false;
        PlayerControl* control = nullptr;
        Artwork::Limits artwork;
        std::FILE* out = stdout;
        std::function<Date()> now = [] { return Date::now(); };
    };

    static constexpr std::string_view widgetKind = WidgetShared::widgetKind;

    explicit MprisBridge(Options options);

    // A state file an earlier run of the bridge left playing is set to paused: nothing
    // plays through the bridge until a player says so. Another app's is left alone.
    void start();
    void handle(const PlayerEvent& event);
    void handle(WidgetCommand command);
    void openURL(const URL& url);
    // Ends the activity and leaves the widget showing the episode, not playing; a widget
    // the bridge never wrote is not touched.
    void stop();

    // The file in the container naming the episode the bridge wrote last, so that a
    // later run knows the state file for its own.
    static constexpr std::string_view episodeMarkerFile = "mpris_bridge_episode";

    const std::optional<std::string>& following() const { return m_chooser.chosen(); }
    const std::optional<WidgetState>& writtenState() const { return m_written; }

private:
    void track(const std::optional<PlayerSnapshot>& before, const PlayerSnapshot& after,
               PlayerEvent::Kind kind, bool newlyFollowed, Date now);
    void publish(Date now, bool seeked);
    void keepLastEpisode(Date now);
    void writeWidget(const WidgetState& state, Date now, bool seeked);
    void updateActivity(const PlayerSnapshot& player, bool seeked);
    void endActivity(std::optional<PlaybackActivityAttributes::ContentState> last);
    void updateArtwork(const PlayerSnapshot& player);
    void artworkArrived(std::uint64_t generation, Expected<Data> bytes);
    void scheduleClock(const PlayerSnapshot& player, Date now);
    void print(const std::string& line);

    Options m_options;
    PlayerChooser m_chooser;
    std::map<std::string, PlayerSnapshot> m_players;
    // The followed player as it last stood, kept for when it leaves.
    std::optional<PlayerSnapshot> m_last;

    std::optional<WidgetState> m_written;
    Date m_writtenAt;
    std::string m_markedEpisode;

    // Position reads still to make to confirm the activity's clock after the followed
    // player started playing or seeked; and since when it is paused (the paused position
    // is read now and then, for seeks the player does not announce).
    int m_confirmsLeft = 0;
    std::optional<Date> m_pausedSince;

    std::optional<Activity<PlaybackActivityAttributes>> m_activity;
    std::string m_activityEpisode;
    std::string m_activityPlayer;
    std::optional<PlaybackActivityAttributes::ContentState> m_sent;

    // The cover address resolved last, and the file name it gave (empty: none).
    std::optional<std::string> m_artUrl;
    std::string m_art;
    std::uint64_t m_artGeneration = 0;
    ArtworkFetcher m_fetcher;
};
