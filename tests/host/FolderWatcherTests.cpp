/*
 * Runs a FolderWatcher on a fresh temporary folder and checks which names it reports. Each test
 * that starts one makes its file changes, then polls with eventually() until the recorder, called
 * by the watcher, has stored a set of names. Calls is declared before the watcher, so it is
 * destroyed after it; the recorder holds a bare pointer to it and must not run later than that.
 */
#include "tests/host/HostFixture.h"

#include "platform/host/FolderWatcher.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using ::testing::Contains;

namespace {

// Every call the watcher made, with the names it gave.
class Calls {
public:
    FolderWatcher::Changed recorder() {
        return [this](const std::set<std::string>& names) {
            // The lock is needed because a test polls taken() while the watcher may be calling.
            std::lock_guard lock(m_mutex);
            m_calls.push_back(names);
        };
    }
    // Gives a copy, so the caller can look through it without the lock while more calls come in.
    std::vector<std::set<std::string>> taken() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::vector<std::set<std::string>> m_calls;
};

class FolderWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tovana-watch-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    std::string file(const std::string& name) const { return m_folder + "/" + name; }
    // The stream is a temporary, closed at the end of the statement, so the text is in the file on
    // return.
    void write(const std::string& name, const std::string& text) const { std::ofstream(file(name)) << text; }

    std::string m_folder;
};

TEST_F(FolderWatcherTest, HearsEveryWayAFileChanges) {
    write("widget_state.json", "{}");
    write("old_art.jpg", "jpeg");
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
    // Calls and watcher are new for each case, so a call caused by an earlier change is not taken
    // for a later one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Calls calls;
        Expected<std::unique_ptr<FolderWatcher>> watcher = FolderWatcher::start(m_folder, calls.recorder());
        ASSERT_TRUE(watcher) << watcher.error().message;
        c.change();
        ASSERT_TRUE(eventually([&] { return !calls.taken().empty(); })) << "no call for " << c.name;
        // The first call has to hold the final name already: for the atomic save, a call with just
        // the temporary name fails.
        EXPECT_THAT(calls.taken().front(), Contains(c.name));
    }
}

TEST_F(FolderWatcherTest, CallsOnceForASaveMadeOfSeveralSteps) {
    Calls calls;
    // Long enough that the few steps below never come apart, even on a busy machine.
    Expected<std::unique_ptr<FolderWatcher>> watcher =
        FolderWatcher::start(m_folder, calls.recorder(), std::chrono::milliseconds(500));
    ASSERT_TRUE(watcher) << watcher.error().message;
    write(".tmp-1", "{}");
    std::rename(file(".tmp-1").c_str(), file("widget_state.json").c_str());
    write("widget_art.jpg", "jpeg");
    ASSERT_TRUE(eventually([&] { return !calls.taken().empty(); }));
    // 700 ms outlasts the 500 ms given to the watcher, so a second call for leftover steps would
    // show up as a size of 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto taken = calls.taken();
    ASSERT_EQ(taken.size(), 1u);
    // The temporary name is expected too, though that file is gone by now.
    EXPECT_EQ(taken.front(), (std::set<std::string>{".tmp-1", "widget_state.json", "widget_art.jpg"}));
}

TEST_F(FolderWatcherTest, RefusesAFolderThatIsNotThere) {
    Calls calls;
    const Expected<std::unique_ptr<FolderWatcher>> watcher =
        FolderWatcher::start(m_folder + "/none", calls.recorder());
    ASSERT_FALSE(watcher);
    EXPECT_THAT(watcher.error().message, ::testing::HasSubstr("/none"));
}

}  // namespace
