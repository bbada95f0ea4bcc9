// The bridge's decisions as a host app, with a stand-in for the bus: which player's
// events count, what reaches the state file and the Live Activity, and which commands
// go to the player. No widget host runs: the kit keeps the reloads and activities for
// one that would connect.

#include "apps/mpris_bridge/MprisBridge.h"

#include "apps/mpris_bridge/PublishPolicy.h"
#include "platform/appintents/MainActor.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/JSON.h"
#include "shared/WidgetShared.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace {

// A fixed moment that both the snapshots and the bridge's clock start from, so the expected time
// texts don't depend on when the test runs.
const Date T = Date::fromTimeIntervalSinceReferenceDate(800'000'000);

// Records what the bridge asks of the bus. Calls pile up in order until a test clears them, while
// the refresh slot holds the latest request and is empty after a cancel, so an empty slot means
// that no position read is pending.
class FakeControl final : public PlayerControl {
public:
    void call(const std::string& busName, Method method) override { calls.emplace_back(busName, method); }
    void refreshPosition(const std::string& busName, double afterSeconds) override {
        refresh = {busName, afterSeconds};
    }
    void cancelRefresh() override { refresh.reset(); }

    std::vector<std::pair<std::string, Method>> calls;
    std::optional<std::pair<std::string, double>> refresh;
};

// A player 30 seconds into a track of 10 minutes, with the position read at T. The track id and
// URL are built from the title, so a new title here is a new track. Flags such as canPlay keep
// their defaults, and the command tests switch them off one at a time.
PlayerSnapshot player(const std::string& name, PlaybackStatus status, const std::string& title) {
    PlayerSnapshot p;
    p.busName = "org.mpris.MediaPlayer2." + name;
    p.identity = name;
    p.status = status;
    p.metadata = {.trackId = "/" + title,
                  .url = "file:///m/" + title + ".mp3",
                  .title = title,
                  .album = "Album",
                  .artists = {},
                  .artUrl = {},
                  .lengthUs = 600'000'000};
    p.positionUs = 30'000'000;
    p.positionReadAt = T;
    return p;
}

// A leaving player brings its bus name and nothing else, so the bridge has to show the last
// episode from what it remembers, not from the event.
PlayerSnapshot gone(const std::string& busName) {
    PlayerSnapshot p;
    p.busName = busName;
    return p;
}

class MprisBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovana-bridge-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        // The bridge's output goes to an unnamed temporary file, which keeps it out of the test
        // log and disappears when closed.
        m_out = std::tmpfile();
    }
    void TearDown() override {
        std::fclose(m_out);
        std::filesystem::remove_all(m_folder);
    }

    std::unique_ptr<MprisBridge> makeBridge(std::string wanted = {}) {
        return std::make_unique<MprisBridge>(MprisBridge::Options{.container = URL::fileURL(m_folder),
                                                                  .player = std::move(wanted),
                                                                  .dark = false,
                                                                  .control = &m_control,
                                                                  .artwork = {},
                                                                  .out = m_out,
                                                                  .now = [this] { return m_now; }});
    }
    WidgetState onDisk() {
        auto bytes = Data::contentsOf(URL::fileURL(m_folder + "/widget_state.json"), 1 << 20);
        if (!bytes) return {};
        return WidgetState::decode(JSONSerialization::parse(bytes->text()).value()).value();
    }
    // Runs the main actor's queued work until the condition holds (covers arrive there).
    static bool pumpUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            MainActor::post([] { MainActor::stop(); });
            (void)MainActor::run();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    std::string fileText(const std::string& name) {
        auto bytes = Data::contentsOf(URL::fileURL(m_folder + "/" + name), 1 << 20);
        return bytes ? std::string(bytes->text()) : std::string();
    }
    static std::vector<Activity<PlaybackActivityAttributes>> running() {
        return Activity<PlaybackActivityAttributes>::activities();
    }

    std::string m_folder;
    std::FILE* m_out = nullptr;
    FakeControl m_control;
    Date m_now = T;
};

TEST_F(MprisBridgeTest, FollowsThePlayerThatStartsPlayingAndKeepsTheLastEpisodeWhenItLeaves) {
    auto bridge = makeBridge();
    bridge->handle({PlayerEvent::Kind::appeared, player("vlc", PlaybackStatus::paused, "Rain")});
    EXPECT_EQ(bridge->following(), "org.mpris.MediaPlayer2.vlc");
    EXPECT_EQ(onDisk().title, "Rain");
    // Paused: no activity yet; the position is read now and then for seeks the player
    // does not announce.
    EXPECT_TRUE(running().empty());
    ASSERT_TRUE(m_control.refresh);
    EXPECT_EQ(m_control.refresh->second, PublishPolicy::pausedReadSeconds);

    auto mpv = player("mpv", PlaybackStatus::stopped, "Moss");
    bridge->handle({PlayerEvent::Kind::appeared, mpv});
    EXPECT_EQ(bridge->following(), "org.mpris.MediaPlayer2.vlc");
    mpv.status = PlaybackStatus::playing;
    bridge->handle({PlayerEvent::Kind::changed, mpv});
    EXPECT_EQ(bridge->following(), "org.mpris.MediaPlayer2.mpv");
    EXPECT_EQ(onDisk().title, "Moss");
    EXPECT_TRUE(onDisk().playing);
    ASSERT_EQ(running().size(), 1u);
    EXPECT_EQ(running()[0].attributes().episodeId, "/Moss");
    // Just started playing: the position is read again a second later to confirm it.
    ASSERT_TRUE(m_control.refresh);
    EXPECT_EQ(m_control.refresh->second, PublishPolicy::confirmSeconds);
    // Confirmed, the time text is kept close: the position is read a minute after the write.
    bridge->handle({PlayerEvent::Kind::refreshed, mpv});
    ASSERT_TRUE(m_control.refresh);
    EXPECT_EQ(m_control.refresh->second, 60);

    // Events of a player not followed change nothing.
    auto vlc = player("vlc", PlaybackStatus::paused, "Other");
    bridge->handle({PlayerEvent::Kind::changed, vlc});
    EXPECT_EQ(onDisk().title, "Moss");

    // Ten seconds on, the followed player leaves; the vlc one is still there, never played.
    m_now = T.addingTimeInterval(10);
    bridge->handle({PlayerEvent::Kind::vanished, gone("org.mpris.MediaPlayer2.mpv")});
    EXPECT_EQ(bridge->following(), "org.mpris.MediaPlayer2.vlc");
    EXPECT_TRUE(running().empty());
    bridge->handle({PlayerEvent::Kind::busLost, {}});
    EXPECT_FALSE(bridge->following());
    EXPECT_EQ(onDisk().title, "Other");
    EXPECT_FALSE(onDisk().playing);
}

TEST_F(MprisBridgeTest, AnIdlePlayerLeavesTheWidgetAsItWas) {
    auto bridge = makeBridge();
    // No title, URL or length, and a status left at its default: a player that is open with
    // nothing loaded. Its track id isn't empty, so the id alone can't be what marks a track.
    PlayerSnapshot idle;
    idle.busName = "org.mpris.MediaPlayer2.mpv";
    idle.metadata.trackId = "/noplaylist";
    bridge->handle({PlayerEvent::Kind::appeared, idle});
    EXPECT_EQ(bridge->following(), "org.mpris.MediaPlayer2.mpv");
    // No state file: the widget keeps its own empty form.
    EXPECT_FALSE(std::filesystem::exists(m_folder + "/widget_state.json"));

    // The first real track writes the state file. The idle snapshot sent afterwards has no title,
    // so the "Moss" found then must come from this event.
    auto playing = player("mpv", PlaybackStatus::playing, "Moss");
    bridge->handle({PlayerEvent::Kind::changed, playing});
    ASSERT_EQ(running().size(), 1u);
    // At the end of its list: the episode stays, paused, and its activity ends.
    bridge->handle({PlayerEvent::Kind::changed, idle});
    EXPECT_EQ(onDisk().title, "Moss");
    EXPECT_FALSE(onDisk().playing);
    EXPECT_TRUE(running().empty());
}

TEST_F(MprisBridgeTest, LeavingPlayerLeavesItsEpisodePausedWhereItWas) {
    // With a player named, vlc is left alone even while it plays and nobody else is there.
    auto bridge = makeBridge("mpv");
    bridge->handle({PlayerEvent::Kind::appeared, player("vlc", PlaybackStatus::playing, "Ignored")});
    EXPECT_FALSE(bridge->following());
    bridge->handle({PlayerEvent::Kind::appeared, player("mpv", PlaybackStatus::playing, "Moss")});
    ASSERT_EQ(running().size(), 1u);
    // A copy of the handle, because the activity drops out of the running list when it ends and
    // its final state could not be asked for otherwise.
    const auto activity = running()[0];
    m_now = T.addingTimeInterval(30);
    bridge->handle({PlayerEvent::Kind::vanished, gone("org.mpris.MediaPlayer2.mpv")});
    const WidgetState shown = onDisk();
    EXPECT_EQ(shown.title, "Moss");
    EXPECT_FALSE(shown.playing);
    // The position was 30 seconds at T, and 30 more passed at the default rate before the player
    // left, which gives 1:00. Writing the position as last read would show 0:30.
    EXPECT_EQ(shown.time, "1:00 / 10:00");
    EXPECT_EQ(activity.activityState(), ActivityState::ended);
    // A paused episode needs no clock, so the pending position read must be cancelled.
    EXPECT_FALSE(m_control.refresh);
}

TEST_F(MprisBridgeTest, CommandsGoToThePlayerUnlessItSaysItCannot) {
    using Method = PlayerControl::Method;
    struct Case {
        const char* name;
        WidgetCommand command;
        // Lambdas without captures convert to this plain function pointer, so a row can carry its
        // own change to the snapshot.
        void (*flags)(PlayerSnapshot&);
        std::optional<Method> sent;
    };
    // Toggling a playing player means pausing it, so canPause decides and canPlay doesn't: with
    // canPlay off the command still goes out. canControl off blocks the toggle even though the
    // other flags allow it.
    const Case cases[] = {
        {"toggle", WidgetCommand::toggle, [](PlayerSnapshot&) {}, Method::playPause},
        {"previous", WidgetCommand::previous, [](PlayerSnapshot&) {}, Method::previous},
        {"next", WidgetCommand::next, [](PlayerSnapshot&) {}, Method::next},
        {"no next", WidgetCommand::next, [](PlayerSnapshot& p) { p.canGoNext = false; }, std::nullopt},
        {"no previous", WidgetCommand::previous, [](PlayerSnapshot& p) { p.canGoPrevious = false; },
         std::nullopt},
        {"playing, cannot pause", WidgetCommand::toggle, [](PlayerSnapshot& p) { p.canPause = false; },
         std::nullopt},
        {"playing, cannot play", WidgetCommand::toggle, [](PlayerSnapshot& p) { p.canPlay = false; },
         Method::playPause},
        {"no control at all", WidgetCommand::toggle, [](PlayerSnapshot& p) { p.canControl = false; },
         std::nullopt},
    };
    for (const Case& c : cases) {
        auto bridge = makeBridge();
        auto p = player("mpv", PlaybackStatus::playing, "Moss");
        c.flags(p);
        bridge->handle({PlayerEvent::Kind::appeared, p});
        // The control outlives the bridges of this loop, so whatever was recorded before the
        // command has to go or the count of one would be wrong.
        m_control.calls.clear();
        bridge->handle(c.command);
        if (c.sent) {
            ASSERT_EQ(m_control.calls.size(), 1u) << c.name;
            EXPECT_EQ(m_control.calls[0], std::make_pair(p.busName, *c.sent)) << c.name;
        } else {
            EXPECT_TRUE(m_control.calls.empty()) << c.name;
        }
        // Ends the activity that the playing snapshot started, so the next case begins without
        // one.
        bridge->stop();
    }

    // No player: nothing to send to. The deep link raises the player that can be raised.
    auto bridge = makeBridge();
    m_control.calls.clear();
    bridge->handle(WidgetCommand::next);
    EXPECT_TRUE(m_control.calls.empty());
    // Paused, so no activity starts and this last bridge can go without a stop.
    auto p = player("mpv", PlaybackStatus::paused, "Moss");
    bridge->handle({PlayerEvent::Kind::appeared, p});
    bridge->openURL(WidgetShared::playerURL("/Moss"));
    ASSERT_EQ(m_control.calls.size(), 1u);
    EXPECT_EQ(m_control.calls[0].second, Method::raise);
    p.canRaise = false;
    bridge->handle({PlayerEvent::Kind::changed, p});
    bridge->openURL(WidgetShared::playerURL("/Moss"));
    // The count is still the one from the first link: a player that can't be raised gets no call.
    EXPECT_EQ(m_control.calls.size(), 1u);
}

TEST_F(MprisBridgeTest, ANewTrackGetsAnActivityOfItsOwnAndACoverFromAFile) {
    // Beside the container, as a player's cover would be.
    const std::string cover = m_folder + "-cover.jpg";
    std::filesystem::copy_file(std::string(TOVANA_SOURCE_DIR) + "/examples/container/widget_art.jpg", cover,
                               std::filesystem::copy_options::overwrite_existing);
    auto bridge = makeBridge();
    auto p = player("mpv", PlaybackStatus::playing, "Moss");
    p.metadata.artUrl = URL::fileURL(cover).absoluteString();
    bridge->handle({PlayerEvent::Kind::appeared, p});
    // Read away from the main actor, the cover reaches the widget once it has arrived.
    EXPECT_TRUE(pumpUntil([&] { return onDisk().art == "widget_art.jpg"; }));
    EXPECT_EQ(Data::contentsOf(URL::fileURL(m_folder + "/widget_art.jpg"), 1 << 22).value(),
              Data::contentsOf(URL::fileURL(cover), 1 << 22).value());
    ASSERT_EQ(running().size(), 1u);
    const auto first = running()[0];

    // Next, while paused: the old activity ends and the new track's starts at once.
    p.status = PlaybackStatus::paused;
    bridge->handle({PlayerEvent::Kind::changed, p});
    p.metadata.trackId = "/Rain";
    p.metadata.title = "Rain";
    p.metadata.artUrl = "data:image/png;base64,AAAA";
    bridge->handle({PlayerEvent::Kind::changed, p});
    EXPECT_EQ(first.activityState(), ActivityState::ended);
    ASSERT_EQ(running().size(), 1u);
    EXPECT_EQ(running()[0].attributes().episodeId, "/Rain");
    EXPECT_FALSE(running()[0].content()->playing);
    // A cover that is no file or web address is no cover.
    EXPECT_EQ(onDisk().art, "");

    bridge->stop();
    EXPECT_TRUE(running().empty());
    std::filesystem::remove(cover);
}

TEST_F(MprisBridgeTest, ThePositionIsConfirmedAfterPlayingAndReadWhilePaused) {
    auto bridge = makeBridge();
    auto p = player("mpv", PlaybackStatus::playing, "Moss");
    bridge->handle({PlayerEvent::Kind::appeared, p});
    ASSERT_EQ(running().size(), 1u);
    // Just started: the position is read again a second later.
    ASSERT_TRUE(m_control.refresh);
    EXPECT_EQ(m_control.refresh->second, PublishPolicy::confirmSeconds);

    // The player said Playing, but its position has not moved a second later: the lock
    // screen's clock is put back, and the next read confirms again.
    m_now = T.addingTimeInterval(1);
    auto still = p;
    still.positionReadAt = m_now;
    bridge->handle({PlayerEvent::Kind::refreshed, still});
    EXPECT_EQ(running()[0].content()->positionMs, 30'000);
    EXPECT_EQ(running()[0].content()->anchor, m_now);
    EXPECT_EQ(m_control.refresh->second, PublishPolicy::confirmSeconds);
    // Now it moves with the clock: confirmed, and the next read is the minute's.
    m_now = T.addingTimeInterval(2);
    auto moving = still;
    moving.positionUs = 31'000'000 + 200'000;
    moving.positionReadAt = m_now;
    bridge->handle({PlayerEvent::Kind::refreshed, moving});
    EXPECT_EQ(running()[0].content()->positionMs, 30'000) << "within half a second: no update";
    EXPECT_GT(m_control.refresh->second, 50);

    // Paused: read 2 s into the pause, and a seek the player did not announce shows.
    auto paused = moving;
    paused.status = PlaybackStatus::paused;
    bridge->handle({PlayerEvent::Kind::changed, paused});
    EXPECT_EQ(m_control.refresh->second, PublishPolicy::pausedReadSeconds);
    m_now = T.addingTimeInterval(4);
    paused.positionUs = 100'000'000;
    paused.positionReadAt = m_now;
    bridge->handle({PlayerEvent::Kind::refreshed, paused});
    EXPECT_EQ(onDisk().time, "1:40 / 10:00");
    EXPECT_EQ(running()[0].content()->positionMs, 100'000);
    // The next read waits longer: 10 s into the pause.
    ASSERT_TRUE(m_control.refresh);
    EXPECT_DOUBLE_EQ(m_control.refresh->second, 8);
    // Five minutes into the pause, the reads stop.
    m_now = T.addingTimeInterval(4 + PublishPolicy::pausedReadsForSeconds);
    bridge->handle({PlayerEvent::Kind::refreshed, paused});
    EXPECT_FALSE(m_control.refresh);
    bridge->stop();
}

TEST_F(MprisBridgeTest, AReusedTrackIdGivesEachTrackAnEpisodeOfItsOwn) {
    auto bridge = makeBridge();
    auto p = player("audacious", PlaybackStatus::playing, "One");
    p.metadata.trackId = "/same";
    bridge->handle({PlayerEvent::Kind::appeared, p});
    EXPECT_EQ(onDisk().id, "/same");
    // The same id, another address and title: the id names no episode, the address does.
    p.metadata.url = "file:///m/Two.mp3";
    p.metadata.title = "Two";
    bridge->handle({PlayerEvent::Kind::changed, p});
    EXPECT_EQ(onDisk().id, "file:///m/Two.mp3");
    ASSERT_EQ(running().size(), 1u);
    EXPECT_EQ(running()[0].attributes().episodeId, "file:///m/Two.mp3");
    // Paused and playing again, the episode and its activity stay.
    const auto activity = running()[0];
    p.status = PlaybackStatus::paused;
    bridge->handle({PlayerEvent::Kind::changed, p});
    p.status = PlaybackStatus::playing;
    bridge->handle({PlayerEvent::Kind::changed, p});
    ASSERT_EQ(running().size(), 1u);
    EXPECT_EQ(running()[0].id(), activity.id());
    bridge->stop();
}

TEST_F(MprisBridgeTest, OnlyItsOwnWidgetIsTouchedAtStartAndStop) {
    // Another app's widget, playing: the bridge neither pauses it nor writes over it.
    WidgetState other;
    other.empty = false;
    other.id = "sample-episode";
    other.title = "Someone else's";
    other.playing = true;
    std::ofstream(m_folder + "/widget_state.json") << other.encode().dump();
    const std::string before = fileText("widget_state.json");
    {
        auto bridge = makeBridge();
        bridge->start();
        bridge->stop();
    }
    EXPECT_EQ(fileText("widget_state.json"), before);

    // What this bridge wrote itself, left playing by a run that ended without stopping,
    // is paused by the next run.
    {
        auto bridge = makeBridge();
        bridge->handle({PlayerEvent::Kind::appeared, player("mpv", PlaybackStatus::playing, "Moss")});
        EXPECT_TRUE(onDisk().playing);
    }
    for (auto& left : running()) left.end();
    auto bridge = makeBridge();
    bridge->start();
    EXPECT_FALSE(onDisk().playing);
    EXPECT_EQ(onDisk().title, "Moss");
}

}  // namespace
