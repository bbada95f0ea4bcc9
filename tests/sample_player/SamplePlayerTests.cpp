/*
 * Runs the sample player inside the test process and compares what it leaves behind with what it
 * holds in memory. Each start, command and stop is followed by a look at the state file, the
 * artwork or the list of running activities. Time moves only when a test changes m_now, which the
 * player reads through a callback. Printed lines collect in two temporary streams that are read
 * back at the end.
 */
#include "apps/sample_player/SamplePlayer.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/JSON.h"
#include "platform/uikit/UIImage.h"
#include "shared/WidgetShared.h"
#include "shared/WidgetState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The sample player writing into a scratch container, on a clock the test moves, with
// no widget host to talk to.
class SamplePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovana-sp-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        // tmpfile() gives a stream open for writing and reading, whose file disappears when
        // TearDown closes it.
        m_out = std::tmpfile();
        m_errors = std::tmpfile();
    }
    void TearDown() override {
        std::fclose(m_out);
        std::fclose(m_errors);
        std::filesystem::remove_all(m_folder);
    }

    SamplePlayer::Options options(bool dark = false) {
        // The clock captures the fixture, not a date, so a later change of m_now reaches a player
        // that already exists.
        return {.container = URL::fileURL(m_folder),
                .player = {.dark = dark},
                .out = m_out,
                .errors = m_errors,
                .now = [this] { return m_now; }};
    }
    WidgetState stateOnDisk() {
        auto bytes = Data::contentsOf(WidgetShared::stateURL(URL::fileURL(m_folder)),
                                      WidgetShared::stateFileByteLimit);
        EXPECT_TRUE(bytes);
        auto json = JSONSerialization::parse(bytes->text());
        EXPECT_TRUE(json);
        return WidgetState::decode(*json).value();
    }
    Data artOnDisk() {
        return Data::contentsOf(WidgetShared::artURL(URL::fileURL(m_folder)), WidgetShared::artworkByteLimit)
            .value();
    }
    static std::string contents(std::FILE* file) {
        // The player writes through this same stream, so pending output is flushed before the
        // position goes back to the start. The read leaves the position at the end.
        std::fflush(file);
        std::rewind(file);
        std::string text;
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
        return text;
    }
    // The list comes from the Activity type and not from the player, so it also shows what is left
    // after stop().
    static std::vector<std::string> runningEpisodes() {
        std::vector<std::string> ids;
        for (const auto& activity : Activity<PlaybackActivityAttributes>::activities())
            ids.push_back(activity.attributes().episodeId);
        return ids;
    }

    std::string m_folder;
    std::FILE* m_out = nullptr;
    std::FILE* m_errors = nullptr;
    // A fixed start keeps the expected times independent of the real clock.
    Date m_now = Date::fromTimeIntervalSinceReferenceDate(800'000'000);
};

TEST_F(SamplePlayerTest, TheStateFileDecodesToWhatThePlayerShows) {
    SamplePlayer player(options(true));
    ASSERT_TRUE(player.start());
    // Both sides use the same m_now, so the elapsed time in them agrees.
    EXPECT_EQ(stateOnDisk(), player.player().widgetState(m_now));
    EXPECT_EQ(stateOnDisk().time, "18:20 / 46:05");
    EXPECT_TRUE(stateOnDisk().dark);
    const Data firstArt = artOnDisk();
    auto image = UIImage::fromData(firstArt);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), image->pixelHeight());
    EXPECT_EQ(runningEpisodes(), std::vector<std::string>{"ep-lin-088"});

    // Thirty seconds of playing take 18:20, which is 1100 seconds, to 18:50, which is 1130 seconds
    // or 1,130,000 milliseconds.
    m_now = m_now.addingTimeInterval(30);
    player.handle(WidgetCommand::toggle);
    EXPECT_FALSE(stateOnDisk().playing);
    EXPECT_EQ(stateOnDisk().time, "18:50 / 46:05");
    EXPECT_EQ(player.activity()->content()->positionMs, 1'130'000);
    // The anchor is the moment the position was taken, so the two must change together.
    EXPECT_EQ(player.activity()->content()->anchor, m_now);

    // A new episode: new artwork and an activity of its own, the old one ended.
    player.handle(WidgetCommand::next);
    EXPECT_EQ(stateOnDisk(), player.player().widgetState(m_now));
    EXPECT_EQ(stateOnDisk().id, "ep-lin-089");
    // The new episode starts at zero, and the clock has not moved since the toggle.
    EXPECT_EQ(stateOnDisk().time, "0:00 / 1:12:30");
    EXPECT_NE(artOnDisk(), firstArt);
    EXPECT_EQ(runningEpisodes(), std::vector<std::string>{"ep-lin-089"});

    player.stop();
    EXPECT_TRUE(runningEpisodes().empty());
    EXPECT_FALSE(stateOnDisk().playing);
    // The lines appear in the order of the calls, and stop() adds none here.
    EXPECT_EQ(contents(m_out), "ready ep-lin-088\ncommand toggle\ncommand next\n");
    EXPECT_EQ(contents(m_errors), "");
}

TEST_F(SamplePlayerTest, AContainerThatCannotBeWrittenIsAnError) {
    auto opts = options();
    // Two levels are absent, so there is no folder to write the state into.
    opts.container = URL::fileURL(m_folder + "/missing/deeper");
    SamplePlayer player(opts);
    EXPECT_FALSE(player.start());
    EXPECT_NE(contents(m_errors).find("cannot write"), std::string::npos);
    // Stopping after a failed start has to work as well.
    player.stop();
}

}  // namespace
