/*
 * Checks how a player's snapshot turns into what the widget and the Live Activity show. One
 * well-filled snapshot is the base; table rows change it or move the time, and the whole resulting
 * state is compared, so a field that changes unexpectedly fails as well. The widget's state is
 * worked out for a given moment, while the activity's content keeps the position as read, together
 * with the time and rate needed to move it on. Times are passed in, so no real clock plays a part.
 */
#include "apps/mpris_bridge/MprisMapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const Date T = Date::fromTimeIntervalSinceReferenceDate(800'000'000);

// The base has 1,100 of 2,765 seconds behind it, shown as 18:20 / 46:05, read at T and running at
// 1.5 times the normal speed. Album, artists, title and URL are filled in, so a case can clear one
// and see which takes its place.
PlayerSnapshot playing() {
    PlayerSnapshot player;
    player.busName = "org.mpris.MediaPlayer2.mpv";
    player.identity = "mpv";
    player.status = PlaybackStatus::playing;
    player.metadata = {.trackId = "/org/mpv/Track/3",
                       .url = "file:///music/ep%2012.mp3",
                       .title = "Moss before the rain",
                       .album = "Forest Talks",
                       .artists = {"Lin", "Mei"},
                       .artUrl = "file:///music/cover.jpg",
                       .lengthUs = 2'765'000'000};
    player.positionUs = 1'100'000'000;
    player.positionReadAt = T;
    player.rate = 1.5;
    return player;
}

struct Case {
    const char* name;
    void (*change)(PlayerSnapshot&);
    // How long after T the state is asked for, while positionReadAt stays at T.
    double secondsLater;
    WidgetState expected;
};

// Builds the expected state of a loaded track. Live and progress exclude each other, so
// hasProgress follows from live and needs no argument.
WidgetState shown(std::string id, std::string title, std::string podcast, std::string time, double percent,
                  bool isPlaying, bool live = false) {
    WidgetState state;
    state.id = std::move(id);
    state.title = std::move(title);
    state.podcast = std::move(podcast);
    state.time = std::move(time);
    state.percent = percent;
    state.hasProgress = !live;
    state.playing = isPlaying;
    state.live = live;
    state.empty = false;
    state.art = "widget_art.jpg";
    return state;
}

TEST(MprisMapping, WidgetStateFollowsThePlayersProperties) {
    // About 39.78 percent, with both values in milliseconds as the microseconds of the snapshot
    // divided by 1,000.
    const double at1100 = 100.0 * 1'100'000 / 2'765'000;
    // The case for the end runs an hour past T: 1,100 + 3,600 * 1.5 = 6,500 seconds, which is held
    // at the length of 2,765 and so at 100 percent. It still counts as playing, since the status
    // comes from the player.
    const std::vector<Case> cases = {
        {"as read", [](PlayerSnapshot&) {}, 0,
         shown("/org/mpv/Track/3", "Moss before the rain", "Forest Talks", "18:20 / 46:05", at1100, true)},
        // 40 s at 1.5× moves the position by a minute.
        {"moves with the rate while playing", [](PlayerSnapshot&) {}, 40,
         shown("/org/mpv/Track/3", "Moss before the rain", "Forest Talks", "19:20 / 46:05",
               100.0 * 1'160'000 / 2'765'000, true)},
        {"stands while paused", [](PlayerSnapshot& p) { p.status = PlaybackStatus::paused; }, 40,
         shown("/org/mpv/Track/3", "Moss before the rain", "Forest Talks", "18:20 / 46:05", at1100, false)},
        {"never past the end", [](PlayerSnapshot&) {}, 3600,
         shown("/org/mpv/Track/3", "Moss before the rain", "Forest Talks", "46:05 / 46:05", 100, true)},
        {"url when there is no track id", [](PlayerSnapshot& p) { p.metadata.trackId.clear(); }, 0,
         shown("file:///music/ep%2012.mp3", "Moss before the rain", "Forest Talks", "18:20 / 46:05", at1100,
               true)},
        {"file name when there is no title", [](PlayerSnapshot& p) { p.metadata.title.clear(); }, 0,
         shown("/org/mpv/Track/3", "ep 12.mp3", "Forest Talks", "18:20 / 46:05", at1100, true)},
        {"first artist when the album is empty", [](PlayerSnapshot& p) { p.metadata.album.clear(); }, 0,
         shown("/org/mpv/Track/3", "Moss before the rain", "Lin", "18:20 / 46:05", at1100, true)},
        {"identity without album or artist",
         [](PlayerSnapshot& p) {
             p.metadata.album.clear();
             // A list with one empty name counts as no artist; otherwise the podcast line would be
             // blank instead of showing the player's identity.
             p.metadata.artists = {""};
         },
         0, shown("/org/mpv/Track/3", "Moss before the rain", "mpv", "18:20 / 46:05", at1100, true)},
        {"live without a length", [](PlayerSnapshot& p) { p.metadata.lengthUs.reset(); }, 0,
         shown("/org/mpv/Track/3", "Moss before the rain", "Forest Talks", "", 0, true, true)},
        {"live with length 0", [](PlayerSnapshot& p) { p.metadata.lengthUs = 0; }, 0,
         shown("/org/mpv/Track/3", "Moss before the rain", "Forest Talks", "", 0, true, true)},
        {"hours from an hour on",
         [](PlayerSnapshot& p) {
             // 4,350 seconds are 1:12:30 and 3,725 are 1:02:05, so minutes get a leading zero once
             // there are hours.
             p.metadata.lengthUs = 4'350'000'000;
             p.positionUs = 3'725'000'000;
         },
         0,
         shown("/org/mpv/Track/3", "Moss before the rain", "Forest Talks", "1:02:05 / 1:12:30",
               100.0 * 3'725'000 / 4'350'000, true)},
        {"a position before 0 is 0", [](PlayerSnapshot& p) { p.positionUs = -5'000'000; }, 0,
         shown("/org/mpv/Track/3", "Moss before the rain", "Forest Talks", "0:00 / 46:05", 0, true)},
    };
    for (const Case& c : cases) {
        // A fresh snapshot for the case, so changes don't add up from row to row.
        PlayerSnapshot player = playing();
        c.change(player);
        EXPECT_EQ(MprisMapping::widgetState(player, {.art = "widget_art.jpg"},
                                            T.addingTimeInterval(c.secondsLater)),
                  c.expected)
            << c.name;
    }
}

TEST(MprisMapping, NoTrackIsTheEmptyWidgetInTheChosenColours) {
    PlayerSnapshot idle;
    idle.identity = "mpv";
    idle.metadata.trackId = "/noplaylist";
    // A default WidgetState is the empty form. The cover passed in below must not show up in it;
    // the dark setting must.
    WidgetState expected;
    expected.dark = true;
    EXPECT_EQ(MprisMapping::widgetState(idle, {.dark = true, .art = "widget_art.jpg"}, T), expected);
}

TEST(MprisMapping, ContentStateIsAnchoredWhereThePositionWasRead) {
    PlayerSnapshot player = playing();
    auto content = MprisMapping::contentState(player, true);
    // The position stays at 1,100,000 ms instead of being moved on, because T and the rate of 1.5
    // travel with it. Moving it here as well would count the time twice.
    EXPECT_EQ(content, PlaybackActivityAttributes::ContentState("Moss before the rain", "Forest Talks", true,
                                                                false, 1'100'000, 2'765'000, 1.5, true, T));

    // Without a length the content is live and its duration is 0, which a reader must not divide
    // by.
    player.metadata.lengthUs.reset();
    player.status = PlaybackStatus::paused;
    content = MprisMapping::contentState(player, false);
    EXPECT_TRUE(content.live);
    EXPECT_FALSE(content.playing);
    EXPECT_EQ(content.durationMs, 0);
}

TEST(MprisMapping, TimeAndFileNames) {
    // Milliseconds are cut off, not rounded: 59,999 ms stay at 0:59, and 3,599,999 ms don't reach
    // the hour.
    EXPECT_EQ(MprisMapping::timeText(59'999, 3'599'999), "0:59 / 59:59");
    EXPECT_EQ(MprisMapping::timeText(3'600'000, 36'000'000), "1:00:00 / 10:00:00");
    // The query and the fragment go before the name is taken, and %20 is decoded to a space.
    EXPECT_EQ(MprisMapping::fileName("https://cdn.example/a/b/Episode%201.ogg?token=x#t=5"), "Episode 1.ogg");
    // A slash at the end doesn't give an empty name; the last part that has text counts.
    EXPECT_EQ(MprisMapping::fileName("file:///m/dir/"), "dir");
    // Escapes that are no UTF-8 text stay as written: the state file carries text only.
    EXPECT_EQ(MprisMapping::fileName("file:///m/%FF.mp3"), "%FF.mp3");
    // A percent sign without two hex digits after it is no escape and stays.
    EXPECT_EQ(MprisMapping::fileName("file:///m/100%.mp3"), "100%.mp3");
}

}  // namespace
