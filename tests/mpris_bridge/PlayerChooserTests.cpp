/*
 * Pins down which media player on the bus is followed as players appear, change status and vanish.
 * The name match is static and tested from a table. The other tests feed one chooser a run of
 * events, so each expectation rests on the calls before it. In the checked calls the returned bool
 * tells whether the choice changed, and chosen() shows the outcome.
 */
#include "apps/mpris_bridge/PlayerChooser.h"

#include <gtest/gtest.h>

namespace {

const std::string mpv = "org.mpris.MediaPlayer2.mpv";
const std::string mpvInstance = "org.mpris.MediaPlayer2.mpv.instance4711";
const std::string vlc = "org.mpris.MediaPlayer2.vlc";

TEST(PlayerChooser, MatchesThePlayerAskedForAndItsInstances) {
    struct Case {
        std::string_view busName, wanted;
        bool matches;
    };
    // The suffix .instance counts only with something after it, and a longer name such as mpvx is
    // another player. An empty wanted name accepts any player, but the bare prefix names none.
    const Case cases[] = {
        {"org.mpris.MediaPlayer2.mpv", "mpv", true},
        {"org.mpris.MediaPlayer2.mpv.instance4711", "mpv", true},
        {"org.mpris.MediaPlayer2.mpvx", "mpv", false},
        {"org.mpris.MediaPlayer2.mpv.other", "mpv", false},
        {"org.mpris.MediaPlayer2.mpv.instance", "mpv", false},
        {"org.mpris.MediaPlayer2.vlc", "mpv", false},
        {"org.mpris.MediaPlayer2.vlc", "", true},
        {"org.mpris.MediaPlayer2.", "", false},
        {"org.freedesktop.DBus", "", false},
        {":1.42", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlayerChooser::matches(c.busName, c.wanted), c.matches) << c.busName << " / " << c.wanted;
}

TEST(PlayerChooser, PrefersThePlayingThenTheOneThatPlayedLast) {
    PlayerChooser chooser;
    EXPECT_FALSE(chooser.chosen());
    EXPECT_TRUE(chooser.appeared(vlc, PlaybackStatus::paused));
    EXPECT_EQ(chooser.chosen(), vlc);
    // Another paused player does not take over.
    EXPECT_FALSE(chooser.appeared(mpv, PlaybackStatus::stopped));
    EXPECT_EQ(chooser.chosen(), vlc);
    // One that starts playing does.
    EXPECT_TRUE(chooser.statusChanged(mpv, PlaybackStatus::playing));
    EXPECT_EQ(chooser.chosen(), mpv);
    // Pausing keeps it followed; the other starting takes over; the latest start wins.
    EXPECT_FALSE(chooser.statusChanged(mpv, PlaybackStatus::paused));
    EXPECT_EQ(chooser.chosen(), mpv);
    EXPECT_TRUE(chooser.statusChanged(vlc, PlaybackStatus::playing));
    // vlc is still playing here, so two play at once; that is why mpv's leaving below hands over
    // to vlc.
    EXPECT_TRUE(chooser.statusChanged(mpv, PlaybackStatus::playing));
    EXPECT_EQ(chooser.chosen(), mpv);
    // The playing one leaving hands over to the other that plays.
    EXPECT_TRUE(chooser.vanished(mpv));
    EXPECT_EQ(chooser.chosen(), vlc);
}

TEST(PlayerChooser, FallsBackToTheOneThatPlayedLastWhenTheFollowedLeaves) {
    PlayerChooser chooser;
    // Appearing while already playing counts as having played: vlc and mpvInstance get no change
    // to playing, yet both come before mpv, stopped from the start.
    chooser.appeared(vlc, PlaybackStatus::playing);
    chooser.appeared(mpv, PlaybackStatus::stopped);
    chooser.appeared(mpvInstance, PlaybackStatus::playing);
    chooser.statusChanged(vlc, PlaybackStatus::paused);
    chooser.statusChanged(mpvInstance, PlaybackStatus::paused);
    EXPECT_EQ(chooser.chosen(), mpvInstance);
    EXPECT_TRUE(chooser.vanished(mpvInstance));
    EXPECT_EQ(chooser.chosen(), vlc);
    EXPECT_TRUE(chooser.vanished(vlc));
    // Never played: the one there is.
    EXPECT_EQ(chooser.chosen(), mpv);
    EXPECT_TRUE(chooser.vanished(mpv));
    EXPECT_FALSE(chooser.chosen());
    // A name already gone changes nothing, hence false.
    EXPECT_FALSE(chooser.vanished(mpv));
}

TEST(PlayerChooser, WithANameIgnoresEveryOtherPlayer) {
    PlayerChooser chooser("mpv");
    EXPECT_FALSE(chooser.appeared(vlc, PlaybackStatus::playing));
    EXPECT_FALSE(chooser.chosen());
    EXPECT_TRUE(chooser.appeared(mpvInstance, PlaybackStatus::paused));
    // An ignored player stays ignored when its status changes later.
    EXPECT_FALSE(chooser.statusChanged(vlc, PlaybackStatus::paused));
    EXPECT_EQ(chooser.chosen(), mpvInstance);
}

}  // namespace
