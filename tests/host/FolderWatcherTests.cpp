/*
 * Runs the folder watcher on real temporary folders and checks what its callback is told, then
 * drives the batching of changes by hand and the comparison of file contents directly. The watcher
 * tests start a watcher, change files and poll a locked record that the callback fills. The batch
 * tests pass in made-up time points, so their timing doesn't hang on the machine's speed. The
 * contents test asks the same object again after each change, so its cases depend on their order.
 */
#include "tests/host/HostFixture.h"

#include "platform/host/FolderContents.h"
#include "platform/host/FolderWatcher.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

using ::testing::Contains;

namespace {

// Every call the watcher made, with the names it gave.
class Calls {
public:
    // The callback holds a pointer to this object, so a Calls must outlive the watcher it is given
    // to. The tests declare it before the watcher, which destroys it after.
    FolderWatcher::Changed recorder() {
        return [this](const FolderChanges& changes) {
            std::lock_guard lock(m_mutex);
            std::set<std::string> names(changes.names.begin(), changes.names.end());
            // A change to the folder as a whole is kept as one more entry in the set, so a test
            // can look for it just as it looks for a file name.
            if (changes.wholeFolder) names.insert("");
            m_calls.push_back(names);
        };
    }
    // Gives a copy taken under the lock, so a test can look through it while the callback goes on
    // recording.
    std::vector<std::set<std::string>> taken() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::set<std::string>> m_calls;
};

class FolderWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tovana-watch-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        // With an error code given, a failed removal is reported there instead of thrown.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    std::string file(const std::string& name) const { return m_folder + "/" + name; }
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // when this returns.
    void write(const std::string& name, const std::string& text) const { std::ofstream(file(name)) << text; }

    std::string m_folder;
};

TEST_F(FolderWatcherTest, HearsEveryWayAFileChanges) {
    write("widget_state.json", "{}");
    write("old_art.jpg", "jpeg");
    // The cases share one folder and build on the files written above, but each gets its own
    // record and watcher, so nothing heard in one case can satisfy the next.
    const struct {
        const char* what;
        std::function<void()> change;
        std::string name;
    } cases[] = {
        {"a plain save", [&] { write("widget_state.json", R"({"title": "a"})"); }, "widget_state.json"},
        {"an atomic save: a temporary file renamed over the old one",
         [&] {
             write(".widget_state.json.tmp", R"({"title": "b"})");
             std::rename(file(".widget_state.json.tmp").c_str(), file("widget_state.json").c_str());
         },
         "widget_state.json"},
        {"a removal", [&] { std::filesystem::remove(file("old_art.jpg")); }, "old_art.jpg"},
        {"new artwork", [&] { write("widget_art.jpg", "jpeg"); }, "widget_art.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Calls calls;
        Expected<std::unique_ptr<FolderWatcher>> watcher = FolderWatcher::start(m_folder, calls.recorder());
        ASSERT_TRUE(watcher) << watcher.error().message;
        c.change();
        ASSERT_TRUE(eventually([&] { return !calls.taken().empty(); })) << "no call for " << c.name;
        // Contains and not equality, since the atomic save may also tell the temporary file's
        // name. What matters is that the file renamed onto is told.
        EXPECT_THAT(calls.taken().front(), Contains(c.name));
    }
}

TEST_F(FolderWatcherTest, CallsOnceForASaveMadeOfSeveralSteps) {
    Calls calls;
    // Long enough that the few steps below never come apart, even on a busy machine.
    Expected<std::unique_ptr<FolderWatcher>> watcher = FolderWatcher::start(
        m_folder, calls.recorder(),
        {.quiet = std::chrono::milliseconds(500), .maxWait = std::chrono::milliseconds(5000)});
    ASSERT_TRUE(watcher) << watcher.error().message;
    write(".tmp-1", "{}");
    std::rename(file(".tmp-1").c_str(), file("widget_state.json").c_str());
    write("widget_art.jpg", "jpeg");
    ASSERT_TRUE(eventually([&] { return !calls.taken().empty(); }));
    // Longer than the 500 ms of quiet, so a second call for these steps would have arrived before
    // the count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto taken = calls.taken();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken.front(), (std::set<std::string>{".tmp-1", "widget_state.json", "widget_art.jpg"}));
}

// The container comes and goes with the app: made after the host started (its parent
// missing too), removed and made again. Each time it is back, it is told as a whole and
// its files are heard again.
TEST_F(FolderWatcherTest, WatchesAFolderAgainOnceItIsThere) {
    // Two levels below the test's folder, and neither level exists when the watcher starts.
    const std::string container = m_folder + "/groups/group.test";
    Calls calls;
    Expected<std::unique_ptr<FolderWatcher>> watcher = FolderWatcher::start(container, calls.recorder());
    ASSERT_TRUE(watcher) << watcher.error().message;
    // Searches every call since the last clear, not just the newest, because one step may give
    // several calls.
    const auto heard = [&](const std::string& name) {
        return eventually([&] {
            for (const auto& call : calls.taken())
                if (call.contains(name)) return true;
            return false;
        });
    };
    const auto writeThere = [&](const std::string& text) {
        std::ofstream(container + "/widget_state.json") << text;
    };
    // The first round takes neither branch below, as there is no folder to take away yet. The
    // other two each take away the folder that the round before left.
    for (const char* round :
         {"made after the start", "removed and made again", "moved away and made again"}) {
        SCOPED_TRACE(round);
        if (std::string(round).starts_with("removed")) {
            std::filesystem::remove_all(container);
            ASSERT_TRUE(heard("")) << "the folder's going is told";
        } else if (std::string(round).starts_with("moved")) {
            // Unlike a removal, this leaves the directory alive under another name. A watch bound
            // to the directory and not to its path would go on hearing it, which the end of the
            // test rules out.
            std::filesystem::rename(container, m_folder + "/moved");
            ASSERT_TRUE(heard(""));
        }
        // Drops the call about the folder's going, which would otherwise pass for its coming back.
        calls.clear();
        std::filesystem::create_directories(container);
        ASSERT_TRUE(heard("")) << "the folder's coming back is told";
        calls.clear();
        writeThere(round);
        ASSERT_TRUE(heard("widget_state.json"));
    }
    // The folder it was moved to is no longer watched.
    calls.clear();
    std::ofstream(m_folder + "/moved/widget_state.json") << "{}";
    // Silence can't be polled for, so this waits a fixed time and then checks that nothing came.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(calls.taken().empty());
}

TEST_F(FolderWatcherTest, RefusesAPathThatIsNotAbsolute) {
    Calls calls;
    const Expected<std::unique_ptr<FolderWatcher>> watcher =
        FolderWatcher::start("relative/none", calls.recorder());
    ASSERT_FALSE(watcher);
    EXPECT_THAT(watcher.error().message, ::testing::HasSubstr("relative/none"));
}

// The batch's timing, driven by hand: a change is told at most maxWait after it
// happened however often the folder changes, and calls are at least minInterval apart.
TEST(FolderChangeBatch, TellsEveryChangeWithinTheLongestWaitAndNoMoreOftenThanTheShortestInterval) {
    using Clock = FolderChangeBatch::Clock;
    using std::chrono::milliseconds;
    const FolderWatchTiming timing{
        .quiet = milliseconds(50), .maxWait = milliseconds(200), .minInterval = milliseconds(100)};
    const struct {
        const char* what;
        milliseconds every;  // between two writes
        int writes;
        int calls;  // how many calls the writes give
    } writers[] = {
        {"one save", milliseconds(0), 1, 1},
        {"a save a second", milliseconds(1000), 3, 3},
        {"5 saves a second", milliseconds(200), 10, 10},
        // Each call waits the longest (200 ms) for the quiet that never comes; the next
        // save after it starts the next batch: one call each 250 ms.
        {"20 saves a second", milliseconds(50), 40, 8},
        {"100 saves a second", milliseconds(10), 200, 10},
        {"1000 saves a second", milliseconds(1), 2000, 10},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.what);
        FolderChangeBatch batch(timing);
        // Any starting point will do, since only differences between time points are used.
        const Clock::time_point start{};
        std::vector<Clock::time_point> told;
        std::optional<Clock::time_point> oldestUntold;
        milliseconds longestWait{0};
        // Steps of 1 ms, as a watcher polling until the batch is due would wake.
        const milliseconds end = writer.every * writer.writes + milliseconds(1000);
        for (milliseconds t{0}; t < end; ++t) {
            const Clock::time_point now = start + t;
            // The floor of 1 ms keeps "one save", whose spacing is 0, from dividing by zero: it
            // writes at t = 0 only. With a spacing of 50 and 40 writes, t = 1950 gives 39 and
            // still writes, while t = 2000 gives 40 and doesn't.
            if (t.count() % std::max<long>(writer.every.count(), 1) == 0 &&
                t / std::max(writer.every, milliseconds(1)) < writer.writes) {
                // The write goes in before the batch is asked whether it is due, so it belongs to
                // a call made in the same millisecond. At 100 saves a second, the writes from 0 to
                // 200 ms are told at 200, the next batch opens at 210 and is told at 410, and so
                // on: nine calls up to 1880, then a tenth once the writes end.
                batch.nameChanged("widget_state.json", now);
                // Only the first write since the last call is kept, as it is the one that has
                // waited longest.
                if (!oldestUntold) oldestUntold = now;
            }
            if (batch.takeIfDue(now)) {
                longestWait =
                    std::max(longestWait, std::chrono::duration_cast<milliseconds>(now - *oldestUntold));
                oldestUntold.reset();
                told.push_back(now);
            }
        }
        EXPECT_FALSE(oldestUntold) << "a change was never told";
        EXPECT_LE(longestWait, milliseconds(200));
        for (std::size_t i = 1; i < told.size(); ++i) EXPECT_GE(told[i] - told[i - 1], milliseconds(100));
        EXPECT_EQ(static_cast<int>(told.size()), writer.calls);
    }
}

TEST(FolderChangeBatch, HoldsAFewNamesHoweverManyChange) {
    FolderChangeBatch batch;
    const FolderChangeBatch::Clock::time_point now{};
    for (int i = 0; i < 100000; ++i) batch.nameChanged("file-" + std::to_string(i), now);
    // A name already held: repeating it must neither add an entry nor move it from the front.
    batch.nameChanged("file-0", now);
    const std::optional<FolderChanges> changes = batch.takeIfDue(now + std::chrono::seconds(1));
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->names.size(), FolderChanges::maxNames);
    EXPECT_EQ(changes->names.front(), "file-0");
    EXPECT_TRUE(changes->more);
    EXPECT_FALSE(changes->wholeFolder);
    EXPECT_FALSE(batch.due()) << "nothing is held once told";
}

// A save that puts back what the files held is no change; anything else is.
TEST_F(FolderWatcherTest, ContentsTellAFileSavedAgainAsItWasFromAChange) {
    // Saves by writing a temporary file and renaming it, so the name ends up on a new file, while
    // write() refills the existing one. The temporary name isn't among those compared.
    const auto saved = [&](const std::string& name, const std::string& text) {
        write("." + name + ".writing", text);
        std::rename(file("." + name + ".writing").c_str(), file(name).c_str());
    };
    // Only these names are compared, which is why a new notes.txt counts as no change.
    const std::vector<std::string> read{"widget_state.json", "widget_art.jpg"};
    FolderContents contents(m_folder);
    saved("widget_state.json", R"({"title": "a"})");
    write("widget_art.jpg", std::string(100 * 1024, 'j'));
    // This look also sets what the first case below is compared with.
    EXPECT_TRUE(contents.changed(read)) << "the first look";

    const struct {
        const char* what;
        std::function<void()> change;
        bool changed;
    } cases[] = {
        {"the same state saved again by a rename", [&] { saved("widget_state.json", R"({"title": "a"})"); },
         false},
        {"the same state written in place", [&] { write("widget_state.json", R"({"title": "a"})"); }, false},
        {"another file beside them", [&] { write("notes.txt", "x"); }, false},
        {"another state", [&] { saved("widget_state.json", R"({"title": "b"})"); }, true},
        {"a state one byte longer", [&] { saved("widget_state.json", R"({"title": "b "})"); }, true},
        {"a large cover saved again as it was: told by its version, not its bytes",
         [&] { saved("widget_art.jpg", std::string(100 * 1024, 'j')); }, true},
        {"a cover's mode changed", [&] { chmod(file("widget_art.jpg").c_str(), 0); }, true},
        {"the state removed", [&] { std::filesystem::remove(file("widget_state.json")); }, true},
        {"a pipe in its place, never waited on", [&] { mkfifo(file("widget_state.json").c_str(), 0600); },
         true},
        {"nothing", [] {}, false},
    };
    // Each look is compared with the one before it, so the order matters. The last case does
    // nothing while the pipe is still there, showing that a pipe counts as a change once and not
    // at every look.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(contents.changed(read), c.changed);
    }
    EXPECT_FALSE(contents.read("widget_state.json", 1024)) << "a pipe is not read";
    // The rename puts a regular file in the pipe's place. Writing in place would open the pipe
    // itself and block, as nothing reads from it.
    saved("widget_state.json", "12345");
    // The limit is inclusive: five bytes are read with a limit of 5, and with a limit of 4 the
    // read is refused, not cut short.
    EXPECT_EQ(contents.read("widget_state.json", 5), "12345");
    EXPECT_FALSE(contents.read("widget_state.json", 4)) << "past the limit";
}

}  // namespace
