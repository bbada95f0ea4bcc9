/*
 * Starts a widget host and drives it as its clients do: over the socket as an app, a tool or a
 * face, and through the host-app kit. The usual path is a state file written, a host started or a
 * reload asked for, and then a look at the labels, revisions or PNG files of the surfaces. A new
 * state file shows only after a reload or a new start, so the order of these steps matters in each
 * test. The kit's connection and handlers belong to the whole process, so its fixture undoes them
 * after every test.
 */
#include "tests/host/HostFixture.h"

#include "intents/ControlIntents.h"
#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/activitykit/ActivityCoder.h"
#include "platform/host/SurfaceSnapshots.h"
#include "platform/host/kit/Activity.h"
#include "platform/host/kit/HostApplication.h"
#include "platform/host/kit/HostConnection.h"
#include "platform/host/kit/WidgetCenter.h"
#include "shared/WidgetCommandCenter.h"

#include <gmock/gmock.h>

#include <atomic>
#include <mutex>
#include <optional>

using nlohmann::json;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr std::string_view widgetKind = WidgetShared::widgetKind;
constexpr const char* attributesType = "PlaybackActivityAttributes";

// The attributes are the sample's each time; tests vary only the id and the state.
json requestActivity(const std::string& id, const json& state) {
    return HostProtocol::requestActivity(id, attributesType, readExample("attributes.json"), state);
}

using WidgetHostTest = HostFixture;

TEST_F(WidgetHostTest, TimelineStaysUntilAReloadAndTheReloadShowsTheNewState) {
    writeState(stateTitled("第一集"));
    startHost();
    EXPECT_THAT(label(SurfaceKind::systemMedium), HasSubstr("第一集"));

    // The provider's policy is never: a new state file alone changes nothing, not even
    // a day later, once the host has run what its schedule has due by then.
    writeState(stateTitled("第二集"));
    m_clockOffset = 24 * 3600;
    m_host->waitUntilIdle();
    EXPECT_THAT(label(SurfaceKind::systemMedium), HasSubstr("第一集"));
    // Back to the present, so the titles below appear because of the reloads and not because of a
    // clock a day ahead.
    m_clockOffset = 0;

    FakeClient app(socket(), "app", "fake-player", "run-1");
    // Answered once the new timelines are in place, so the next look shows them.
    ASSERT_TRUE(app.ask(HostProtocol::reloadTimelines(widgetKind)));
    // One reload by kind renews all three sizes, and the old title must be gone from each.
    for (SurfaceKind kind : {SurfaceKind::systemSmall, SurfaceKind::systemMedium, SurfaceKind::systemLarge})
        EXPECT_THAT(label(kind), AllOf(HasSubstr("第二集"), Not(HasSubstr("第一集"))));

    writeState(stateTitled("第三集"));
    // No kind is named here, so the widget has to be reached through the reload of all of them.
    ASSERT_TRUE(app.ask(HostProtocol::reloadAllTimelines()));
    EXPECT_THAT(label(SurfaceKind::systemLarge), HasSubstr("第三集"));

    // A kind the host does not have is an error that names it, not a reload that quietly did
    // nothing.
    Expected<json> unknown = app.ask(HostProtocol::reloadTimelines("NoSuchWidget"));
    ASSERT_FALSE(unknown);
    EXPECT_THAT(unknown.error().message, HasSubstr("NoSuchWidget"));
}

// A face outlives a restart of the host and keeps its pictures by revision: the host
// started again, on a state changed meanwhile, reaches it in as many changes as the
// last run did, and must still not give it the last run's revision.
TEST_F(WidgetHostTest, AHostStartedAgainRepeatsNoRevisionOfTheLastRun) {
    writeState(stateTitled("第一集"));
    startHost();
    const std::string before = m_host->revision(SurfaceKind::systemMedium);
    // The first run ends before the state changes, so only the second host can have read the
    // second title.
    m_host.reset();
    writeState(stateTitled("第二集"));
    startHost();
    EXPECT_THAT(label(SurfaceKind::systemMedium), HasSubstr("第二集"));
    EXPECT_NE(m_host->revision(SurfaceKind::systemMedium), before);
}

TEST_F(WidgetHostTest, WritingTheSurfacesAgainRedrawsOnlyWhatChanged) {
    writeState(stateTitled("第一集"));
    startHost();
    const std::string folder = m_root + "/out";
    // Kept across all three writes: it remembers which revisions are already in the folder, and so
    // lets the second write leave the medium widget out.
    WrittenRevisions revisions;
    // The returned paths lie in a folder that differs from run to run, so only the file names are
    // compared.
    const auto names = [](const std::vector<std::string>& paths) {
        std::vector<std::string> files;
        for (const std::string& path : paths)
            files.push_back(std::filesystem::path(path).filename().string());
        return files;
    };

    Expected<std::vector<std::string>> first =
        writeSurfacePNGs(surfaces(), folder, m_host->now(), "", &revisions);
    ASSERT_TRUE(first) << first.error().message;
    // A superset, so that other surfaces written beside the three widgets do not matter here.
    EXPECT_THAT(names(*first), ::testing::IsSupersetOf({"small.png", "medium.png", "large.png"}));

    Expected<std::vector<std::string>> unchanged =
        writeSurfacePNGs(surfaces(), folder, m_host->now(), "", &revisions);
    ASSERT_TRUE(unchanged);
    EXPECT_THAT(names(*unchanged), Not(::testing::Contains("medium.png")));

    writeState(stateTitled("第二集"));
    FakeClient app(socket(), "app", "fake-player", "run-1");
    // The answer comes once the new timelines are in place, so the write below cannot still meet
    // the old revisions.
    ASSERT_TRUE(app.ask(HostProtocol::reloadTimelines(widgetKind)));
    Expected<std::vector<std::string>> reloaded =
        writeSurfacePNGs(surfaces(), folder, m_host->now(), "", &revisions);
    ASSERT_TRUE(reloaded);
    EXPECT_THAT(names(*reloaded), ::testing::IsSupersetOf({"small.png", "medium.png", "large.png"}));
}

// Another user with a way into a shared out/ folder plants links there: the pictures go
// only into the folder's own files, and a folder where others may swap files is refused.
TEST_F(WidgetHostTest, TheOutFolderIsWrittenOnlyInsideItself) {
    writeState(stateTitled("第一集"));
    startHost();
    // Lies outside the out folder. A write that followed one of the links would replace its text.
    const std::string victim = m_root + "/profile";
    std::ofstream(victim) << "export PATH";
    const auto victimText = [&] {
        std::ifstream in(victim);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string folder = m_root + "/shared-out";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 01777);
    // In place of pictures, and of the temporaries a writer might choose.
    for (const char* name : {"medium.png", "small.png", "medium.png.partial", ".medium.png.tmp"})
        std::filesystem::create_symlink(victim, folder + "/" + name);
    Expected<std::vector<std::string>> written = writeSurfacePNGs(surfaces(), folder, m_host->now());
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(victimText(), "export PATH");
    for (const char* name : {"medium.png", "small.png", "large.png"}) {
        // symlink_status looks at the entry itself. Plain status would follow a link left in place
        // and report the victim, which is a regular file too.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder + "/" + name)))
            << name << " is a picture of its own, no longer a link";
    }
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/medium.png.partial")) << "left alone";

    // Writing by others is refused unless the sticky bit is set, for then a user cannot rename or
    // delete files that belong to someone else. So 0777 and 0775 are refused, while 01777 is
    // written.
    const struct {
        const char* what;
        mode_t mode;
        uid_t owner;          // 0: the user's own
        const char* refusal;  // empty: written
    } folders[] = {
        {"others may write", 0777, 0, "has mode 0777: others may write there, and it has no sticky bit"},
        {"the group may write", 0775, 0, "has mode 0775"},
        {"shared, with the sticky bit", 01777, 0, ""},
        {"the user's own", 0755, 0, ""},
        {"another user's", 0755, 65534, "belongs to uid 65534, not to this user"},
    };
    for (const auto& given : folders) {
        SCOPED_TRACE(given.what);
        // Mode and owner together keep the folders apart. The last two rows share mode 0755,
        // printed in decimal as 493, and become out-493-0 and out-493-65534.
        const std::string path =
            m_root + "/out-" + std::to_string(given.mode) + "-" + std::to_string(given.owner);
        // The mode is set by a chmod of its own, because the umask would take bits such as group
        // write away at creation.
        std::filesystem::create_directories(path);
        ::chmod(path.c_str(), given.mode);
        if (given.owner != 0) {
            // Without root this row is skipped, as chown to another user would fail.
            if (::geteuid() != 0) continue;  // only root hands a folder to another user
            ASSERT_EQ(::chown(path.c_str(), given.owner, given.owner), 0);
        }
        Expected<std::vector<std::string>> result = writeSurfacePNGs(surfaces(), path, m_host->now());
        // The check made ahead and the write itself must agree on every folder, or a caller could
        // be told yes and then be refused.
        EXPECT_EQ(static_cast<bool>(checkOutFolder(path)), static_cast<bool>(result));
        if (std::string(given.refusal).empty()) {
            EXPECT_TRUE(result) << result.error().message;
        } else {
            ASSERT_FALSE(result);
            EXPECT_THAT(result.error().message, HasSubstr(given.refusal));
            // The refusal has to come before the first file, not halfway through the surfaces.
            EXPECT_TRUE(std::filesystem::is_empty(path)) << "nothing is written";
        }
    }
}

TEST_F(WidgetHostTest, RefusedActivityUpdatesLeaveTheLastGoodStateOnScreen) {
    startHost();
    FakeClient app(socket(), "app", "fake-player", "run-1");
    json good = readExample("state_playing.json");
    good["title"] = "好的状态";
    ASSERT_TRUE(app.ask(requestActivity("A-1", good)));
    ASSERT_THAT(label(SurfaceKind::lockScreen), HasSubstr("好的状态"));

    // Each copy breaks the good state in one place only, so the error can be held to the field at
    // fault.
    json missingAnchor = good;
    missingAnchor.erase("anchor");
    json playingAsNumber = good;
    // The number 1 must not pass for true: the field has to be a JSON boolean.
    playingAsNumber["playing"] = 1;
    json positionAsText = good;
    positionAsText["positionMs"] = "1000";
    json overLimit = good;
    // The title alone has 4100 characters, already more than the 4096 bytes named in the error.
    overLimit["title"] = std::string(4100, 'x');
    const struct {
        const char* what;
        json state;
        const char* error;
    } refused[] = {
        {"no anchor", missingAnchor, "anchor"},
        {"playing as a number", playingAsNumber, "playing"},
        {"position as text", positionAsText, "positionMs"},
        {"over 4 KB", overLimit, "4096"},
    };
    // Taken once the good state is on screen. An equal version after the loop shows that no
    // refused update counted as a change.
    const std::uint64_t version = m_host->version();
    for (const auto& update : refused) {
        SCOPED_TRACE(update.what);
        Expected<json> answer = app.ask(HostProtocol::updateActivity("A-1", update.state));
        ASSERT_FALSE(answer);
        EXPECT_THAT(answer.error().message, HasSubstr(update.error));
        EXPECT_THAT(label(SurfaceKind::lockScreen), HasSubstr("好的状态"));
        EXPECT_THAT(label(SurfaceKind::dynamicIslandExpanded), HasSubstr("好的状态"));
    }
    EXPECT_EQ(m_host->version(), version) << "nothing changed on screen";

    // A new activity whose record is refused never shows.
    Expected<json> bad = app.ask(requestActivity("A-2", missingAnchor));
    ASSERT_FALSE(bad);
    EXPECT_FALSE(m_host->activities().activity("A-2"));

    // The refusals must not have harmed the activity: it still takes the next good update under
    // the same id.
    json next = good;
    next["title"] = "新的状态";
    ASSERT_TRUE(app.ask(HostProtocol::updateActivity("A-1", next)));
    EXPECT_THAT(label(SurfaceKind::lockScreen), HasSubstr("新的状态"));
}

TEST_F(WidgetHostTest, EndedActivityLeavesTheIslandAndStaysOnTheLockScreen) {
    startHost();
    FakeClient app(socket(), "app", "fake-player", "run-1");
    json state = readExample("state_playing.json");
    ASSERT_TRUE(app.ask(requestActivity("A-1", state)));
    state["title"] = "最后的状态";
    // The state sent along with the end is the one the lock screen goes on showing.
    ASSERT_TRUE(app.ask(HostProtocol::endActivity("A-1", state)));
    EXPECT_THAT(label(SurfaceKind::lockScreen), HasSubstr("最后的状态"));
    // An ended activity gives the island nothing to lay out, so asking for its minimal form is an
    // error and not an empty picture.
    EXPECT_FALSE(m_host->layoutSurface(SurfaceKind::dynamicIslandMinimal, m_host->now()));
    EXPECT_FALSE(app.ask(HostProtocol::endActivity("unknown", std::nullopt)));
}

TEST_F(WidgetHostTest, OnlyAMovingClockMakesASurfaceTimerDriven) {
    startHost();
    FakeClient app(socket(), "app", "fake-player", "run-1");
    // A surface that cannot be laid out counts as not timer driven.
    const auto timerDriven = [&] {
        Expected<LaidOutSurface> surface = m_host->layoutSurface(SurfaceKind::lockScreen, m_host->now());
        return surface && isTimerDriven(*surface);
    };
    json playing = readExample("state_playing.json");
    // The sample's anchor is a fixed instant, and a countdown that has run out no longer moves.
    // Anchored now, it is still running when the surface is looked at.
    playing["anchor"] = ActivityCoder::encodeDate(Date::now());
    ASSERT_TRUE(app.ask(requestActivity("A-1", playing)));
    EXPECT_TRUE(timerDriven());
    json paused = playing;
    // Nothing but the flag differs, so the pause alone has to stop the clock, with the anchor left
    // as it was.
    paused["playing"] = false;
    ASSERT_TRUE(app.ask(HostProtocol::updateActivity("A-1", paused)));
    EXPECT_FALSE(timerDriven());
}

// The app side here is the real host-app kit, as the sample player uses it.
class WidgetHostWithKitTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        registerControlIntents();
    }
    // The activities are ended while the connection still stands, so the host can hear of it. The
    // handlers refer to locals of the finished test and would otherwise stay set for the next one.
    void TearDown() override {
        for (auto& activity : Activity<PlaybackActivityAttributes>::activities()) activity.end();
        HostConnection::shared().disconnect();
        WidgetCommandCenter::setHandler(std::nullopt);
        HostApplication::setOpenURLHandler(std::nullopt);
        HostFixture::TearDown();
    }
    void connectKit() {
        ASSERT_TRUE(
            HostConnection::shared().connect({.runtimeDirectory = m_runtime, .appName = "fake-player"}));
        // The host has to list the app before a test taps or updates: a tap made earlier would
        // find no app to perform it.
        ASSERT_TRUE(eventually([&] { return !m_host->status()["apps"].empty(); }));
    }
    // The sample state with its title replaced. The result is dereferenced unchecked, so the
    // sample itself must decode.
    static PlaybackActivityAttributes::ContentState contentTitled(const std::string& title) {
        return *PlaybackActivityAttributes::ContentState::decode([&] {
            json state = readExample("state_playing.json");
            state["title"] = title;
            return state;
        }());
    }
};

TEST_F(WidgetHostWithKitTest, ActivityIsShownAgainAfterTheHostAndThePlayerRestart) {
    startHost();
    connectKit();
    auto activity = Activity<PlaybackActivityAttributes>::request(PlaybackActivityAttributes("ep-1"),
                                                                  contentTitled("开始"));
    ASSERT_TRUE(activity);
    // Makes the last state differ from the requested one, so the restarted host cannot pass by
    // showing the state the activity began with.
    ASSERT_TRUE(activity->update(contentTitled("最后一次更新")));
    ASSERT_TRUE(
        eventually([&] { return label(SurfaceKind::lockScreen).find("最后一次更新") != std::string::npos; }));

    // A new host knows nothing; the app tells it again, with the last state.
    m_host.reset();
    startHost();
    // The test calls nothing on the kit after the restart: reconnecting and telling the activity
    // again is left to the kit itself.
    EXPECT_TRUE(eventually([&] {
        return label(SurfaceKind::lockScreen).find("最后一次更新") != std::string::npos;
    })) << label(SurfaceKind::lockScreen);

    // The same run of the app reconnecting keeps its activity.
    HostConnection::shared().disconnect();
    connectKit();
    EXPECT_TRUE(eventually(
        [&] { return label(SurfaceKind::dynamicIslandExpanded).find("最后一次更新") != std::string::npos; }));

    // A new run of the app ends the activities of the old one, and shows its own.
    HostConnection::shared().disconnect();
    // The app name is the same and only the run differs, which is how the host tells a restarted
    // app from one that reconnects.
    FakeClient restarted(socket(), "app", "fake-player", "run-2");
    EXPECT_TRUE(eventually([&] { return !m_host->activities().hasActive(); }));
    ASSERT_TRUE(restarted.ask(requestActivity("B-1", contentTitled("重启之后").encode())));
    EXPECT_THAT(label(SurfaceKind::dynamicIslandExpanded), HasSubstr("重启之后"));
}

// A player told "next" writes its widget's state, asks for a reload and updates its
// activity, without waiting in between: watchers hear of it when both are in place,
// never of the new activity beside the old widget.
TEST_F(WidgetHostWithKitTest, AReloadAndTheActivityUpdateSentAfterItAreToldAsOneChange) {
    writeState(stateTitled("第0集"));
    startHost();
    connectKit();
    auto activity = Activity<PlaybackActivityAttributes>::request(PlaybackActivityAttributes("ep-1"),
                                                                  contentTitled("第0集"));
    ASSERT_TRUE(activity);
    // Lets the changes from connecting and from the first request pass before the subscription
    // begins.
    m_host->waitUntilIdle();

    // Guards told, which the watcher fills outside the test's own thread.
    std::mutex mutex;
    // The medium widget's and the lock screen's revisions at each change told.
    std::vector<std::pair<std::string, std::string>> told;
    auto revisions = [&] {
        return std::pair(m_host->revision(SurfaceKind::systemMedium),
                         m_host->revision(SurfaceKind::lockScreen));
    };
    const auto watching = m_host->subscribe([&](std::uint64_t) {
        // Read at the moment of the notice, as a watcher would see the surfaces, and before the
        // lock, so the host is not called with the mutex held.
        const auto now = revisions();
        std::lock_guard lock(mutex);
        told.push_back(now);
    });
    for (int episode = 1; episode <= 5; ++episode) {
        SCOPED_TRACE(episode);
        // The round before ended with the host idle, so these revisions hold until this round's
        // reload.
        const auto before = revisions();
        {
            std::lock_guard lock(mutex);
            told.clear();
        }
        const std::string title = "第" + std::to_string(episode) + "集";
        writeState(stateTitled(title));
        // Returns without waiting for the reload, so the update on the next line follows close
        // behind it.
        WidgetCenter::shared().reloadTimelines(widgetKind);
        ASSERT_TRUE(activity->update(contentTitled(title)));
        ASSERT_TRUE(eventually([&] {
            const auto now = revisions();
            return now.first != before.first && now.second != before.second;
        }));
        // The new revisions can be visible before the watcher has heard of them. Once the host is
        // idle, told holds the whole round.
        m_host->waitUntilIdle();
        std::lock_guard lock(mutex);
        // With before as (w0, a0), a notice may show (w1, a1), or (w1, a0) when the reload
        // finished first. Only (w0, a1) fails.
        ASSERT_FALSE(told.empty());
        // (Twice only when the reload was done before the update reached the host.)
        for (const auto& [widget, lockScreen] : told)
            EXPECT_FALSE(lockScreen != before.second && widget == before.first)
                << "told of the new activity beside the old widget";
        // The last notice must match what is on screen, or a watcher would be left with a stale
        // picture.
        EXPECT_EQ(told.back(), revisions());
    }
}

TEST_F(WidgetHostWithKitTest, TapOnTheNextButtonReachesTheAppsHandler) {
    writeState(stateTitled("第一集"));
    startHost();
    std::mutex mutex;
    std::vector<WidgetCommand> received;
    WidgetCommandCenter::setHandler([&](WidgetCommand command) {
        std::lock_guard lock(mutex);
        received.push_back(command);
    });
    connectKit();

    // The button is found by the intent parameters it carries, so the test does not depend on
    // where the layout puts it.
    const Point next = buttonCentre(SurfaceKind::systemMedium, {{"command", "next"}});
    const TapOutcome outcome = m_host->tapAndWait(SurfaceKind::systemMedium, next, true);
    EXPECT_EQ(outcome.hit, TapOutcome::Hit::intent);
    EXPECT_EQ(outcome.intentType, "TovanaWidgetControlIntent");
    EXPECT_TRUE(outcome.performed) << outcome.error.value_or("");
    EXPECT_EQ(outcome.performedBy, "fake-player");
    EXPECT_EQ(outcome.summary(), "next → performed in the player");
    // The handler has run by the time tapAndWait() returns, but not on this thread, so the list is
    // still read under the lock.
    std::lock_guard lock(mutex);
    EXPECT_EQ(received, std::vector<WidgetCommand>{WidgetCommand::next});
}

TEST_F(WidgetHostWithKitTest, TapOutsideTheButtonsForwardsTheDeepLink) {
    writeState(stateTitled("第一集"));
    startHost();
    std::mutex mutex;
    std::vector<std::string> opened;
    HostApplication::setOpenURLHandler([&](const URL& url) {
        std::lock_guard lock(mutex);
        opened.push_back(url.absoluteString());
    });
    connectKit();

    // The top edge of the medium widget is padding, outside every button.
    const TapOutcome outcome = m_host->tapAndWait(SurfaceKind::systemMedium, {150, 3}, true);
    EXPECT_EQ(outcome.hit, TapOutcome::Hit::link);
    EXPECT_TRUE(outcome.performed) << outcome.error.value_or("");
    // The id is "ep-" and the title 第一集, percent-encoded as UTF-8 with three bytes for each
    // character.
    EXPECT_EQ(outcome.summary(), "opened tovana://player?id=ep-%E7%AC%AC%E4%B8%80%E9%9B%86");
    std::lock_guard lock(mutex);
    EXPECT_EQ(opened, std::vector<std::string>{"tovana://player?id=ep-%E7%AC%AC%E4%B8%80%E9%9B%86"});
}

TEST_F(WidgetHostTest, ToolTapsOverTheSocketWithAndWithoutAnApp) {
    writeState(stateTitled("第一集"));
    startHost();
    FakeClient tool(socket(), "tool", "test tool", "t");
    const Point toggle = buttonCentre(SurfaceKind::systemMedium, {{"command", "toggle"}});

    // Only reporting what is hit needs no app.
    Expected<json> reported = tool.ask(HostProtocol::tap("medium", toggle.x, toggle.y, false));
    ASSERT_TRUE(reported) << reported.error().message;
    EXPECT_EQ((*reported)["hit"], "intent");
    EXPECT_EQ((*reported)["parameters"], (json{{"command", "toggle"}}));
    EXPECT_EQ((*reported)["performed"], false);

    Expected<json> nobody = tool.ask(HostProtocol::tap("medium", toggle.x, toggle.y, true));
    // A tap that no app can perform is still an answered request: the failure stands in its
    // performed and error fields.
    ASSERT_TRUE(nobody);
    EXPECT_EQ((*nobody)["performed"], false);
    EXPECT_THAT((*nobody)["error"].get<std::string>(), HasSubstr("no connected app performs"));

    // An app that registered another intent type is not asked.
    std::atomic<int> asked{0};
    // This app registers the type of the button's intent, so the host turns to it. The count rises
    // only for a performIntent that carries the toggle command.
    FakeClient app(socket(), "app", "fake-player", "run-1", {"TovanaWidgetControlIntent"},
                   [&](const json& message, Responder responder) {
                       if (message["type"] == HostProtocol::Type::performIntent &&
                           message["parameters"] == json{{"command", "toggle"}})
                           ++asked;
                       // Every message gets a reply, for the tap below waits for one before it
                       // reports performed.
                       responder.reply();
                   });
    ASSERT_TRUE(eventually([&] { return !m_host->status()["apps"].empty(); }));
    Expected<json> performed = tool.ask(HostProtocol::tap("medium", toggle.x, toggle.y, true));
    ASSERT_TRUE(performed);
    EXPECT_EQ((*performed)["performed"], true);
    // One tap reaches the app once, and the two taps made before it connected are not delivered
    // late.
    EXPECT_EQ(asked.load(), 1);

    // Unlike the tap without an app, a surface that is not there and a name that is unknown fail
    // the request itself.
    EXPECT_FALSE(tool.ask(HostProtocol::tap("lockScreen", 10, 10, true))) << "no activity is running";
    EXPECT_FALSE(tool.ask(HostProtocol::tap("wristband", 10, 10, true)));
}

TEST_F(WidgetHostTest, AnAddedRequestTypeIsAnsweredAfterHelloAndAFaceStaysConnected) {
    startHost([](WidgetHost::Options& options) { options.toolIdleTimeout = std::chrono::milliseconds(200); });
    // The type is added while the host is already running, and requests of that type then go to
    // this function.
    m_host->handleRequests("echoFace", [](const WidgetHost::HostRequest& request) {
        request.responder.reply({{"echo", request.message.value("n", 0)}});
    });
    FakeClient face(socket(), "face", "test-face", "run-1");
    const auto connect = [&](TransportClient& client) {
        ASSERT_TRUE(client.start());
        ASSERT_TRUE(client.waitUntilConnected(std::chrono::seconds(3)));
    };
    // Without reconnecting, a connection the host closes stays closed. A client that came back by
    // itself could hide the close from isConnected().
    TransportClient silent(socket(), {}, {.reconnect = false});
    connect(silent);
    // Connected but not introduced: the request is refused although its type has a handler.
    Expected<json> refused = silent.requestAndWait({{"type", "echoFace"}});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message, HasSubstr("say hello first"));

    Expected<json> echoed = face.ask({{"type", "echoFace"}, {"n", 7}});
    ASSERT_TRUE(echoed) << echoed.error().message;
    EXPECT_EQ((*echoed)["echo"], 7);
    // Past the hello, only the type itself can be the reason for a refusal.
    Expected<json> unknown = face.ask({{"type", "noSuchRequest"}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "unknown message type noSuchRequest");

    // A quiet tool is closed; the face, quiet for longer, is not.
    TransportClient tool(socket(), {}, {.reconnect = false});
    connect(tool);
    // The hello makes this connection a tool, and so subject to the 200 ms idle limit set above.
    // After it the client sends nothing more.
    ASSERT_TRUE(tool.requestAndWait(HostProtocol::hello(HostProtocol::Role::tool, "test-tool", "1")));
    ASSERT_TRUE(eventually([&] { return !tool.isConnected(); }));
    EXPECT_TRUE(face.ask({{"type", "echoFace"}}));
}

TEST_F(WidgetHostTest, AppThatNeverAnswersDoesNotHoldTheHost) {
    writeState(stateTitled("第一集"));
    WidgetHost::Options options;
    options.entry = &extensionMain;
    options.runtimeDirectory = m_runtime;
    // The longest the tap below should wait for an app that stays silent.
    options.appReplyTimeout = std::chrono::milliseconds(300);
    auto host = WidgetHost::start(std::move(options));
    ASSERT_TRUE(host);
    m_host = std::move(*host);
    m_host->waitUntilIdle();

    // Holding the responders leaves the requests open, neither answered nor dropped. The list and
    // its mutex are declared before the client, so they outlive the handler that uses them.
    std::vector<Responder> unanswered;
    std::mutex mutex;
    FakeClient app(socket(), "app", "stuck-player", "run-1", {"TovanaWidgetControlIntent"},
                   [&](const json&, Responder responder) {
                       std::lock_guard lock(mutex);
                       unanswered.push_back(std::move(responder));
                   });
    ASSERT_TRUE(eventually([&] { return !m_host->status()["apps"].empty(); }));
    const Point next = buttonCentre(SurfaceKind::systemMedium, {{"command", "next"}});
    // tapAndWait() blocks until the reply timeout, so it needs a thread of its own while the test
    // talks to the host.
    std::thread tap([&] {
        const TapOutcome outcome = m_host->tapAndWait(SurfaceKind::systemMedium, next, true);
        EXPECT_FALSE(outcome.performed);
        EXPECT_TRUE(outcome.error);
    });
    // While the tap waits for the app, the host keeps serving it.
    FakeClient other(socket(), "app", "other-player", "run-1");
    // The reload is answered to a second app, so the open request to the first blocks neither its
    // connection nor the timelines.
    EXPECT_TRUE(other.ask(HostProtocol::reloadTimelines(widgetKind)));
    tap.join();
    std::lock_guard lock(mutex);
    // These replies come after the tap has given up, so its outcome no longer depends on them.
    for (Responder& responder : unanswered) responder.reply();
}

}  // namespace
