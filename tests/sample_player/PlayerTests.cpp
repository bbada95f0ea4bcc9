/*
 * Checks the sample player from its parts upwards: the clock that turns a moment into a position,
 * the playlist that steps through episodes, and the player that joins the two and reports them as
 * widget and activity state. No test reads the real time; moments are made by at() from one fixed
 * start and passed in. Commands change the player, so later expectations in a test depend on the
 * earlier calls and their order.
 */
#include "apps/sample_player/Player.h"
#include "apps/sample_player/PlayerClock.h"
#include "apps/sample_player/Playlist.h"

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

namespace {

const Date T = Date::fromTimeIntervalSinceReferenceDate(800'000'000);
// Seconds relative to the fixed start; negative values give moments before it.
Date at(double seconds) {
    return T.addingTimeInterval(seconds);
}

TEST(PlayerClock, PositionMovesWithTheRateOnlyWhilePlaying) {
    PlayerClock fast(1'000, 600'000, 1.5, true, T);
    // Ten seconds at rate 1.5 add 15,000 ms to the starting 1,000.
    EXPECT_EQ(fast.positionMs(at(10)), 16'000);
    PlayerClock paused(1'000, 600'000, 1.5, false, T);
    EXPECT_EQ(paused.positionMs(at(10)), 1'000);
    // A wall clock that stepped back leaves the position where it was.
    EXPECT_EQ(fast.positionMs(at(-5)), 1'000);
}

// A clock far in the future (or an endless stream, which has no length to stop at)
// saturates instead of overflowing 64 bits.
TEST(PlayerClock, AClockFarAheadSaturates) {
    // A duration of 0 means no end. 1e19 seconds at double rate is far more milliseconds than 64
    // bits hold, so the position stops at the largest value; the episode below stops at its own
    // length instead.
    PlayerClock stream(1'000, 0, 2.0, true, T);
    EXPECT_EQ(stream.positionMs(at(1e19)), std::numeric_limits<std::int64_t>::max());
    PlayerClock episode(1'000, 600'000, 2.0, true, T);
    EXPECT_EQ(episode.positionMs(at(1e19)), 600'000);
}

TEST(PlayerClock, ToggleFlipsPlayingAndKeepsThePosition) {
    PlayerClock clock(0, 600'000, 1.0, true, T);
    // Pausing keeps the 2,000 ms reached so far. The 28 seconds until the next toggle do not
    // count, so one second after resuming the position is 3,000.
    clock.toggle(at(2));
    EXPECT_FALSE(clock.isPlaying(at(2)));
    EXPECT_EQ(clock.positionMs(at(30)), 2'000);
    clock.toggle(at(30));
    EXPECT_TRUE(clock.isPlaying(at(30)));
    EXPECT_EQ(clock.positionMs(at(31)), 3'000);
}

TEST(PlayerClock, StopsAtTheEndAndPlaysAgainFromTheStart) {
    PlayerClock clock(59'000, 60'000, 1.0, true, T);
    // 59,000 plus five seconds would be 64,000 and is held at 60,000. isPlaying() turns false just
    // because time passed, with no call in between.
    EXPECT_EQ(clock.positionMs(at(5)), 60'000);
    EXPECT_FALSE(clock.isPlaying(at(5)));
    // At the end a toggle starts over from 0 instead of resuming at 60,000, so a second later the
    // position is 1,000.
    clock.toggle(at(5));
    EXPECT_TRUE(clock.isPlaying(at(5)));
    EXPECT_EQ(clock.positionMs(at(6)), 1'000);

    // A live stream has no end.
    PlayerClock live(0, 0, 1.0, true, T);
    EXPECT_EQ(live.positionMs(at(10'000)), 10'000'000);
    EXPECT_TRUE(live.isPlaying(at(10'000)));
}

TEST(Playlist, NextAndPreviousWrapAroundTheEnds) {
    Playlist playlist = Playlist::sample();
    ASSERT_EQ(playlist.size(), 4u);
    std::vector<std::string> visited;
    // next() moves first and then returns the new episode, so the starting one comes back at the
    // fourth step and the fifth repeats the first.
    for (int i = 0; i < 5; ++i) visited.push_back(playlist.next().id);
    EXPECT_EQ(visited, (std::vector<std::string>{"ep-lin-089", "live-harbor", "ep-zhi-012", "ep-lin-088",
                                                 "ep-lin-089"}));
    playlist = Playlist::sample();
    EXPECT_EQ(playlist.previous().id, "ep-zhi-012");
    EXPECT_EQ(playlist.previous().id, "live-harbor");
}

TEST(Playlist, HoldsALiveStreamAndAnEpisodeOverAnHour) {
    const Playlist playlist = Playlist::sample();
    const auto& episodes = playlist.episodes();
    int live = 0, overAnHour = 0;
    for (const auto& episode : episodes) {
        // A live stream counts only if its duration is 0, the value the clock takes as having no
        // end.
        live += episode.live && episode.durationMs == 0;
        overAnHour += episode.durationMs > 3'600'000;
    }
    EXPECT_EQ(live, 1);
    EXPECT_EQ(overAnHour, 1);
}

TEST(Player, ChangingEpisodeStartsItFromTheBeginningAndKeepsPlayingOrPausing) {
    Player player(Playlist::sample(), {.playing = true, .startPositionMs = 1'100'000}, T);
    // The starting position belongs to the first episode alone. The next one begins at 0 at second
    // 10 and so stands at 2,000 at second 12.
    player.handle(WidgetCommand::next, at(10));
    EXPECT_EQ(player.episode().id, "ep-lin-089");
    EXPECT_TRUE(player.isPlaying(at(10)));
    EXPECT_EQ(player.positionMs(at(12)), 2'000);

    player.handle(WidgetCommand::toggle, at(12));
    // Paused at second 12, the player stays paused through both changes. The second step back
    // wraps from the first episode to the last.
    player.handle(WidgetCommand::previous, at(20));
    player.handle(WidgetCommand::previous, at(20));
    EXPECT_EQ(player.episode().id, "ep-zhi-012");
    EXPECT_FALSE(player.isPlaying(at(30)));
    EXPECT_EQ(player.positionMs(at(30)), 0);
}

TEST(Player, TimeTextShowsHoursOnlyWhereNeeded) {
    // Position and duration are formatted independently, so hours may appear on one side only.
    // Fractions of a second are dropped: 59,999 ms shows as 0:59.
    const struct {
        std::int64_t position, duration;
        const char* text;
    } cases[] = {
        {0, 2'765'000, "0:00 / 46:05"},
        {1'100'000, 2'765'000, "18:20 / 46:05"},
        {59'999, 4'350'000, "0:59 / 1:12:30"},
        {3'600'000, 4'350'000, "1:00:00 / 1:12:30"},
    };
    for (const auto& c : cases) EXPECT_EQ(Player::timeText(c.position, c.duration), c.text);
}

TEST(Player, WidgetStateShowsTheEpisodeAndItsProgress) {
    Player player(Playlist::sample(), {.dark = true, .playing = true, .startPositionMs = 1'100'000}, T);
    WidgetState expected;
    expected.id = "ep-lin-088";
    expected.title = "第 88 集：雨季来临前的苔藓";
    expected.podcast = "慢谈林间";
    expected.time = "18:20 / 46:05";
    // Written as a calculation, about 39.78, because the states are compared for equality and a
    // rounded figure would not match.
    expected.percent = 100.0 * 1'100'000 / 2'765'000;
    expected.hasProgress = true;
    expected.playing = true;
    expected.empty = false;
    expected.dark = true;
    expected.art = "widget_art.jpg";
    EXPECT_EQ(player.widgetState(T), expected);

    // The live stream: no progress to show.
    player.handle(WidgetCommand::previous, T);
    player.handle(WidgetCommand::previous, T);
    // A minute into the stream the percentage is still 0, as there is no duration to divide by,
    // and the time is a fixed caption.
    const WidgetState live = player.widgetState(at(60));
    EXPECT_EQ(live.id, "live-harbor");
    EXPECT_TRUE(live.live);
    EXPECT_FALSE(live.hasProgress);
    EXPECT_EQ(live.percent, 0);
    EXPECT_EQ(live.time, "正在直播");
}

TEST(Player, ContentStateIsAnchoredNowAtTheClocksPosition) {
    Player player(Playlist::sample(), {.playing = true, .startPositionMs = 0}, T);
    player.handle(WidgetCommand::previous, T);  // The episode played at 1.5×.
    // Ten seconds at rate 1.5 give 15,000 ms. The state carries the moment it was asked for, not
    // the moment playback began, so position and date belong together.
    const auto state = player.contentState(at(10));
    EXPECT_EQ(state, PlaybackActivityAttributes::ContentState("第 12 期：外婆的腌笃鲜", "纸上厨房", true,
                                                              false, 15'000, 1'720'000, 1.5, false, at(10)));
    EXPECT_EQ(player.attributes().episodeId, "ep-zhi-012");

    player.handle(WidgetCommand::previous, T);
    // One more step back reaches the live stream, whose state keeps the duration of 0.
    const auto live = player.contentState(at(10));
    EXPECT_TRUE(live.live);
    EXPECT_EQ(live.durationMs, 0);
}

}  // namespace
