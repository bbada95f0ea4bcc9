// A provider that hangs (as a read on a stuck file system does) must cost a reload its
// answer, never the host its stop.

#include "live_activity/PlaybackLiveActivity.h"
#include "platform/host/WidgetHost.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/StaticConfiguration.h"
#include "platform/widgetkit/Timeline.h"
#include "platform/widgetkit/TupleWidget.h"
#include "platform/widgetkit/Widget.h"
#include "platform/widgetkit/WidgetBundle.h"
#include "tests/host/HostFixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// Where the provider waits until the test lets it go.
struct Gate {
    // Guards open and waiting; changed is notified after a change to either, as its waiters watch
    // both.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    // Threads inside pass(). With the gate open, pass() raises and lowers it under one hold of the
    // mutex, so another thread sees 1 only while a job is really held.
    int waiting = 0;

    // Runs on the thread that asks the provider. The first notify wakes waitForSomeoneWaiting(),
    // the last waitForNobodyWaiting(). Both share one condition variable with the held jobs, so
    // notify_one could wake the wrong waiter.
    void pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        --waiting;
        changed.notify_all();
    }
    void set(bool isOpen) {
        std::lock_guard lock(mutex);
        open = isOpen;
        changed.notify_all();
    }
    // False when the limit passes first. A job that was already held before the call counts too,
    // so the test cannot miss it by looking late.
    bool waitForSomeoneWaiting(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [this] { return waiting > 0; });
    }
    bool waitForNobodyWaiting(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [this] { return waiting == 0; });
    }
};

Gate& gate() {
    // Never deleted: a job may still stand in pass() while the process destroys its statics, and
    // needs the mutex to be there.
    static Gate* shared = new Gate();
    return *shared;
}

struct StuckEntry {
    Date date;
    nlohmann::json debugDump() const { return nlohmann::json::object(); }
};

struct StuckProvider {
    using Entry = StuckEntry;
    StuckEntry placeholder(const TimelineProviderContext&) const { return {Date()}; }
    void getSnapshot(const TimelineProviderContext&, const TimelineEntryCompletion<StuckEntry>& done) const {
        done(StuckEntry{Date()});
    }
    // Blocks its caller before done is called, so a closed gate means no answer at all.
    // placeholder() and getSnapshot() do not pass the gate.
    void getTimeline(const TimelineProviderContext&, const TimelineCompletion<StuckEntry>& done) const {
        gate().pass();
        // One entry and the policy never: the provider asks for no further load by itself, so a
        // later one comes from a reload.
        done(Timeline<StuckEntry>{{StuckEntry{Date()}}, TimelineReloadPolicy::never});
    }
};

View stuckView(const StuckEntry&) {
    return Text("stuck");
}

struct StuckWidget : Widget {
    StaticConfiguration<StuckProvider> body() const {
        return StaticConfiguration("Stuck", StuckProvider(), stuckView)
            .supportedFamilies({WidgetFamily::systemSmall});
    }
};

struct StuckBundle : WidgetBundle {
    TupleWidget<StuckWidget> body() const { return TupleWidget(StuckWidget()); }
};

int stuckExtension() {
    WidgetBundle::main<StuckBundle>();
    return 0;
}

struct StuckWithActivityBundle : WidgetBundle {
    TupleWidget<StuckWidget, PlaybackLiveActivity> body() const {
        return TupleWidget(StuckWidget(), PlaybackLiveActivity());
    }
};

int stuckWithActivityExtension() {
    WidgetBundle::main<StuckWithActivityBundle>();
    return 0;
}

class StuckProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tovana-stuck-test-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern is a local array and not a
        // literal.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        ::chmod(m_root.c_str(), 0700);
    }
    void TearDown() override {
        // The gate is shared by the whole process. A test may end with it closed, so it is opened
        // first: a held job could otherwise never leave, and the next test would start with a
        // closed gate.
        gate().set(true);
        // The job left behind ends before the next test starts.
        EXPECT_TRUE(gate().waitForNobodyWaiting(5s));
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // Null when the start fails, with the failure already recorded. Both limits are short, so that
    // a test which runs into them still ends well inside its own waits.
    std::unique_ptr<WidgetHost> startHost(int (*entry)() = &stuckExtension) {
        WidgetHost::Options options;
        options.entry = entry;
        options.runtimeDirectory = m_root;
        options.reloadWaitLimit = 300ms;
        options.workerStopGrace = 200ms;
        Expected<std::unique_ptr<WidgetHost>> host = WidgetHost::start(std::move(options));
        EXPECT_TRUE(host) << host.error().message;
        return host ? std::move(*host) : nullptr;
    }

    std::string m_root;
};

TEST_F(StuckProviderTest, AReloadTellsAnUnknownKindFromAProviderThatNeverAnswers) {
    auto host = startHost();
    ASSERT_TRUE(host);
    // With the gate open the same kind reloads, so the timeout further down can only come from the
    // closed gate.
    EXPECT_EQ(host->reloadTimelines("Stuck"), WidgetHost::ReloadOutcome::reloaded);
    EXPECT_EQ(host->reloadTimelines("Missing"), WidgetHost::ReloadOutcome::unknownKind);
    gate().set(false);
    EXPECT_EQ(host->reloadTimelines("Stuck"), WidgetHost::ReloadOutcome::timedOut);
    host->stop();
    EXPECT_EQ(host->reloadTimelines("Stuck"), WidgetHost::ReloadOutcome::stopped);
}

// An app's activity change waits for the reload the app asked for just before, but not
// for a provider that never answers: it is told a moment later all the same.
TEST_F(StuckProviderTest, AnActivityChangeIsToldThoughTheReloadBeforeItHangs) {
    auto host = startHost(&stuckWithActivityExtension);
    ASSERT_TRUE(host);
    host->waitUntilIdle();
    std::atomic<int> told{0};
    const auto watching = host->subscribe([&](std::uint64_t) { ++told; });
    FakeClient app(host->socketPath(), "app", "stuck-player", "run-1");
    ASSERT_TRUE(eventually([&] { return !host->status()["apps"].empty(); }));
    // The app's arrival may itself have been told. Counting starts again here, so that only what
    // follows can satisfy the check.
    told = 0;
    gate().set(false);
    app.send(HostProtocol::reloadTimelines("Stuck"));
    // Once the job is held, the reload is surely hanging when the activity request reaches the
    // host.
    ASSERT_TRUE(gate().waitForSomeoneWaiting(5s));
    ASSERT_TRUE(app.ask(HostProtocol::requestActivity("S-1", "PlaybackActivityAttributes",
                                                      readExample("attributes.json"),
                                                      readExample("state_playing.json"))));
    // 2 s leaves ample room above the 300 ms the host waits for a reload.
    EXPECT_TRUE(eventually([&] { return told.load() > 0; }, 2s));
    EXPECT_TRUE(host->activities().hasActive());
}

TEST_F(StuckProviderTest, AProviderStuckInAReadDoesNotHoldTheStop) {
    gate().set(false);
    auto host = startHost();
    ASSERT_TRUE(host);
    // The first load is under way on the worker, and stays there.
    ASSERT_TRUE(gate().waitForSomeoneWaiting(5s));
    const auto stopping = std::chrono::steady_clock::now();
    // The gate is still closed here, so the destructor cannot count on the job ending. It gives
    // the worker 200 ms, well under the 1 s allowed below.
    host.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
    // Let go, the job ends and reaches nothing of the host that is gone.
    gate().set(true);
    EXPECT_TRUE(gate().waitForNobodyWaiting(5s));
}

}  // namespace
