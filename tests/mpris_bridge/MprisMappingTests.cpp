/*
 * Checks how a snapshot of a player becomes what the widget and the lock screen show. Several
 * tests take the same playing snapshot, change a property or two, and compare the WidgetState,
 * ContentState or episode id that MprisMapping returns with the one expected. The current time is
 * passed in, so the age of a position reading is exact and no test has to wait. The rest covers
 * the helpers behind those results: noticing a reused track id, clipping text to a byte limit, and
 * writing times and file names.
 */
#include "apps/mpris_bridge/MprisMapping.h"

#include "platform/activitykit/ActivityCoder.h"
#include "shared/WidgetShared.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <string>
#include <vector>

namespace {

const Date T = Date::fromTimeIntervalSinceReferenceDate(800'000'000);

// Builds the snapshot that the tests then alter: 1100 s (18:20) into 2765 s (46:05), read at T and
// playing at 1.5×. Each call returns a fresh one, so a change made for one case cannot leak into
// the next. The expected times and percentages in the tables below are worked out from these
// numbers and must change with them.
PlayerSnapshot playing() {
    PlayerSnapshot player;
    player.busName = "org.mpris.MediaPlayer2.mpv";
    player.identity = "mpv";
    player.status = PlaybackStatus::playing;
    // The escaped space in the url makes the file-name fallback prove that it decodes ("ep
    // 12.mp3"), and the second artist proves that just the first one stands in for a missing
    // album.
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
    // A plain function pointer, so the lambdas in the table cannot capture anything: a case can
    // alter nothing but the snapshot it is handed.
    void (*change)(PlayerSnapshot&);
    // Added to T, the moment the position was read, to give the time the widget is drawn for. It
    // is the age of the reading, in seconds.
    double secondsLater;
    WidgetState expected;
};

WidgetState shown(std::string id, std::string title, std::string podcast, std::string time, double percent,
                  bool isPlaying, bool live = false) {
    WidgetState state;
    state.id = std::move(id);
    state.title = std::move(title);
    state.podcast = std::move(podcast);
    state.time = std::move(time);
    state.percent = percent;
    // A state built here is either live or has progress. A length under a second gives neither,
    // which is why LengthsUnderASecondGiveNoProgress looks at the fields one by one.
    state.hasProgress = !live;
    state.playing = isPlaying;
    state.live = live;
    state.empty = false;
    state.art = "widget_art.jpg";
    return state;
}

TEST(MprisMapping, WidgetStateFollowsThePlayersProperties) {
    // The snapshot counts in microseconds, the expected share in milliseconds: 1'100'000 of
    // 2'765'000 is about 39.8 percent.
    const double at1100 = 100.0 * 1'100'000 / 2'765'000;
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
             // One artist with an empty name has to count as no artist. Taking the first entry
             // unseen would leave the podcast line blank instead of falling through to the
             // identity.
             p.metadata.artists = {""};
         },
         0, shown("/org/mpv/Track/3", "Moss before the rain", "mpv", "18:20 / 46:05", at1100, true)},
        {"live without a length", [](PlayerSnapshot& p) { p.metadata.lengthUs.reset(); }, 0,
         shown("/org/mpv/Track/3", "Moss before the rain", "Forest Talks", "", 0, true, true)},
        {"live with length 0", [](PlayerSnapshot& p) { p.metadata.lengthUs = 0; }, 0,
         shown("/org/mpv/Track/3", "Moss before the rain", "Forest Talks", "", 0, true, true)},
        {"hours from an hour on",
         [](PlayerSnapshot& p) {
             // 4350 s is 1:12:30 and 3725 s is 1:02:05, so the minutes must gain a leading zero
             // once hours are shown.
             p.metadata.lengthUs = 4'350'000'000;
             p.positionUs = 3'725'000'000;
         },
         0,
         shown("/org/mpv/Track/3", "Moss before the rain", "Forest Talks", "1:02:05 / 1:12:30",
               100.0 * 3'725'000 / 4'350'000, true)},
        {"a position before 0 is 0", [](PlayerSnapshot& p) { p.positionUs = -5'000'000; }, 0,
         shown("/org/mpv/Track/3", "Moss before the rain", "Forest Talks", "0:00 / 46:05", 0, true)},
        {"a position past the length is the length",
         [](PlayerSnapshot& p) {
             p.metadata.lengthUs = 600'000'000;
             // The largest value the type holds: adding playing time to it or converting it must
             // not wrap round to a negative position, which would show as 0:00 instead of 10:00.
             p.positionUs = std::numeric_limits<std::int64_t>::max();
         },
         0, shown("/org/mpv/Track/3", "Moss before the rain", "Forest Talks", "10:00 / 10:00", 100, true)},
    };
    for (const Case& c : cases) {
        PlayerSnapshot player = playing();
        c.change(player);
        // The cover's name is handed in beside the snapshot and must come back in the state; the
        // snapshot's own artUrl is not what the widget gets.
        EXPECT_EQ(MprisMapping::widgetState(player, {.art = "widget_art.jpg"},
                                            T.addingTimeInterval(c.secondsLater)),
                  c.expected)
            << c.name;
    }
}

TEST(MprisMapping, NoTrackIsTheEmptyWidgetInTheChosenColours) {
    PlayerSnapshot idle;
    idle.identity = "mpv";
    // The snapshot has this track id and nothing else of a track, and still has to count as having
    // none. The result equals a default WidgetState apart from dark, so the cover passed in below
    // must be dropped as well.
    idle.metadata.trackId = "/noplaylist";
    WidgetState expected;
    expected.dark = true;
    EXPECT_EQ(MprisMapping::widgetState(idle, {.dark = true, .art = "widget_art.jpg"}, T), expected);
}

TEST(MprisMapping, ContentStateIsAnchoredWhereThePositionWasRead) {
    PlayerSnapshot player = playing();
    auto content = MprisMapping::contentState(player, true);
    // Position and length arrive in milliseconds, and the anchor is T, when the position was read.
    // Anchoring at any other moment would shift the lock screen's clock, which counts on from
    // there at the rate.
    EXPECT_EQ(content, PlaybackActivityAttributes::ContentState("Moss before the rain", "Forest Talks", true,
                                                                false, 1'100'000, 2'765'000, 1.5, true, T));

    player.metadata.lengthUs.reset();
    player.status = PlaybackStatus::paused;
    content = MprisMapping::contentState(player, false);
    EXPECT_TRUE(content.live);
    EXPECT_FALSE(content.playing);
    EXPECT_EQ(content.durationMs, 0);
}

TEST(MprisMapping, LengthsUnderASecondGiveNoProgress) {
    // Both lengths are above 0, so the track is not live, unlike one with length 0. The second is
    // a microsecond short of a second: plain division would give 999 ms, but 0 is expected.
    for (const std::int64_t lengthUs : {std::int64_t{500}, std::int64_t{999'999}}) {
        PlayerSnapshot player = playing();
        player.metadata.lengthUs = lengthUs;
        // Inside both lengths, so the missing progress comes from the length and not from a
        // position out of range.
        player.positionUs = 400;
        const WidgetState state = MprisMapping::widgetState(player, {}, T);
        EXPECT_FALSE(state.hasProgress) << lengthUs;
        EXPECT_FALSE(state.live) << lengthUs;
        EXPECT_EQ(state.percent, 0) << lengthUs;
        EXPECT_EQ(state.time, "") << lengthUs;
        const auto content = MprisMapping::contentState(player, false);
        EXPECT_EQ(content.durationMs, 0) << lengthUs;
        EXPECT_TRUE(ActivityCoder::encodedData(content.encode())) << lengthUs;
    }
    // A position far past a real length is held at it on the lock screen too.
    PlayerSnapshot player = playing();
    player.metadata.lengthUs = 600'000'000;
    player.positionUs = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(MprisMapping::contentState(player, false).positionMs, 600'000);
}

TEST(MprisMapping, EpisodeIdsSurvivePoorTrackIds) {
    // The base track has a url, a title and a length, so each source of an id can be reached by
    // taking away the one before it. Its track id is the current-track path, which must never be
    // used as the id.
    TrackMetadata one{.trackId = "/org/mpris/MediaPlayer2/CurrentTrack",
                      .url = "file:///m/one.mp3",
                      .title = "One",
                      .album = {},
                      .artists = {},
                      .artUrl = {},
                      .lengthUs = 150'000'000};
    struct Case {
        const char* name;
        void (*change)(PlayerSnapshot&);
        std::string id;
    };
    const Case cases[] = {
        {"a track id that names tracks", [](PlayerSnapshot& p) { p.metadata.trackId = "/track/7"; },
         "/track/7"},
        {"the current-track path is no track id", [](PlayerSnapshot&) {}, "file:///m/one.mp3"},
        {"a track id seen on another track",
         [](PlayerSnapshot& p) {
             p.metadata.trackId = "/track/7";
             // Set by hand here; the second half of this test checks reusesTrackId, the comparison
             // that tells when an id was reused.
             p.trackIdReused = true;
         },
         "file:///m/one.mp3"},
        {"title and length without an address", [](PlayerSnapshot& p) { p.metadata.url.clear(); },
         "title:150000000:One"},
        {"a long address by its digest",
         [](PlayerSnapshot& p) { p.metadata.url = "file:///" + std::string(2000, 'a'); }, "sha256:"},
    };
    for (const Case& c : cases) {
        PlayerSnapshot player = playing();
        player.metadata = one;
        c.change(player);
        const std::string id = MprisMapping::episodeId(player);
        // In the table "sha256:" stands for a form, not a whole id: the prefix of 7 characters and
        // 64 more for the digest, 71 in all, in place of an address of over 2000.
        if (c.id == "sha256:") {
            EXPECT_TRUE(id.starts_with("sha256:") && id.size() == 7 + 64) << c.name << ": " << id;
        } else {
            EXPECT_EQ(id, c.id) << c.name;
        }
    }

    // Which changes show that a player keeps its track id for different tracks.
    struct Change {
        const char* name;
        void (*change)(TrackMetadata&);
        bool reused;
    };
    // With the same address, a new title or length is still the same track; without one, either of
    // them tells two tracks apart. A value that is missing is no difference, and once the track id
    // itself changes nothing has been reused.
    const Change changes[] = {
        {"nothing", [](TrackMetadata&) {}, false},
        {"told in parts", [](TrackMetadata& t) { t.lengthUs.reset(), t.title.clear(); }, false},
        {"another address", [](TrackMetadata& t) { t.url = "file:///m/two.mp3"; }, true},
        // The same file: its tags read, its length better known.
        {"a title from the tags", [](TrackMetadata& t) { t.title = "one.mp3"; }, false},
        {"a better length", [](TrackMetadata& t) { t.lengthUs = 149'000'000; }, false},
        {"another title, no address", [](TrackMetadata& t) { t.url.clear(), t.title = "Two"; }, true},
        {"another length, no address", [](TrackMetadata& t) { t.url.clear(), t.lengthUs = 90'000'000; },
         true},
        {"another track id", [](TrackMetadata& t) { t.url = "file:///m/two.mp3", t.trackId = "/track/8"; },
         false},
    };
    for (const Change& c : changes) {
        TrackMetadata next = one;
        c.change(next);
        TrackMetadata before = one;
        // Clears the earlier address too, so that the title or the length is the one thing that
        // differs and no case depends on an address vanishing.
        if (next.url.empty()) before.url.clear();
        EXPECT_EQ(MprisMapping::reusesTrackId(before, next), c.reused) << c.name;
    }
}

TEST(MprisMapping, LongTextsAreCutAtAGraphemeToFitTheRecords) {
    // A family emoji is one grapheme of seven code points (25 bytes): never cut inside.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    struct Case {
        std::string text;
        // Counted in bytes as the text will stand in JSON, with the three bytes of the ellipsis
        // included.
        std::size_t limit;
        std::string expected;
    };
    // Text that fits is left alone; otherwise three bytes go to the ellipsis and whole graphemes
    // fill the rest. With limit 27, 24 bytes remain: "ab" and the family need 27, so just "ab"
    // stays. With limit 30, 27 remain and both fit exactly. Ten quotes at limit 10 leave 7 bytes,
    // room for three at two each. A newline counts as six, so 9 bytes hold one.
    const Case cases[] = {
        {"short", 100, "short"},
        {"exactly", 7, "exactly"},
        {"abcdefgh", 7, "abcd…"},
        {"ab" + family + "cd", 27, "ab…"},
        {"ab" + family + "cdef", 30, "ab" + family + "…"},
        {"e\u0301e\u0301e\u0301", 8, "e\u0301…"},
        // Quotes take two bytes in JSON, control characters up to six.
        {std::string(10, '"'), 10, "\"\"\"…"},
        {std::string(10, '\n'), 12, "\n…"},
    };
    for (const Case& c : cases) EXPECT_EQ(MprisMapping::clipped(c.text, c.limit), c.expected) << c.text;

    // A title of 1.2 MB and a long podcast name still give a record and a state file.
    PlayerSnapshot player = playing();
    // Mixes plain letters, many-byte graphemes and quotes, so that the cut has to be right for all
    // three at once.
    std::string title;
    while (title.size() < 1'200'000) title += "Wald " + family + " \"quoted\" ";
    player.metadata.title = title;
    player.metadata.album = std::string(100'000, 'x');
    const auto content = MprisMapping::contentState(player, false);
    EXPECT_TRUE(content.title.ends_with("…"));
    EXPECT_TRUE(content.podcast.ends_with("…"));
    const auto encoded = ActivityCoder::encodedData(content.encode());
    ASSERT_TRUE(encoded);
    EXPECT_LE(encoded->size(), ActivityCoder::maximumRecordBytes);
    const WidgetState state = MprisMapping::widgetState(player, {}, T);
    // The widget and the lock screen must cut a title at the same place, or one episode would show
    // under two names.
    EXPECT_EQ(state.title, content.title);
    EXPECT_LT(state.encode().dump().size(), WidgetShared::stateFileByteLimit / 100);
}

TEST(MprisMapping, TimeAndFileNames) {
    // Part seconds are dropped, not rounded: 59'999 ms is still 0:59, and 3'599'999 ms stays 59:59
    // without reaching the form with hours.
    EXPECT_EQ(MprisMapping::timeText(59'999, 3'599'999), "0:59 / 59:59");
    EXPECT_EQ(MprisMapping::timeText(3'600'000, 36'000'000), "1:00:00 / 10:00:00");
    // The query and the fragment go before the name is taken, and the escape is decoded after.
    EXPECT_EQ(MprisMapping::fileName("https://cdn.example/a/b/Episode%201.ogg?token=x#t=5"), "Episode 1.ogg");
    // A trailing slash does not give an empty name: the last part that has text is used.
    EXPECT_EQ(MprisMapping::fileName("file:///m/dir/"), "dir");
    // Escapes that are no UTF-8 text stay as written: the state file carries text only.
    EXPECT_EQ(MprisMapping::fileName("file:///m/%FF.mp3"), "%FF.mp3");
    // A percent sign without two hex digits after it is no escape and stays in the name.
    EXPECT_EQ(MprisMapping::fileName("file:///m/100%.mp3"), "100%.mp3");
}

}  // namespace
