// Another account of the same machine, as an attacker or a curious housemate uses it:
// nothing of the user's container (what they listen to, their covers), runtime folder
// or desktop settings can be read or entered from there.

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"
#include "platform/host/desktop/DesktopSettings.h"
#include "platform/host/transport/RuntimeDirectory.h"
#include "shared/AppGroupContainer.h"
#include "shared/StateFileWriter.h"
#include "shared/WidgetShared.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A system account of its own for one test, removed afterwards. Other test runs on the
// machine may hold the account files' lock for a moment, so each step is tried again.
class OtherAccount {
public:
    static std::unique_ptr<OtherAccount> make(std::string& why) {
        if (::geteuid() != 0) {
            why = "a second account can only be made as root (useradd, runuser): run the tests as root";
            return nullptr;
        }
        for (const char* tool : {"/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/runuser"})
            if (::access(tool, X_OK) != 0) {
                why = std::string("no ") + tool + " here to make a second account with";
                return nullptr;
            }
        std::random_device random;
        const std::string name =
            "tovana-other-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 10000);
        ProgramRun made;
        for (int attempt = 0; attempt < 50; ++attempt) {
            made = runProgram("/usr/sbin/useradd", {"--system", "--no-create-home", "--home-dir",
                                                    "/nonexistent", "--shell", "/usr/sbin/nologin", name});
            if (made.status == 0) return std::unique_ptr<OtherAccount>(new OtherAccount(name));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        why = "useradd failed: " + made.err;
        return nullptr;
    }
    OtherAccount(const OtherAccount&) = delete;
    OtherAccount& operator=(const OtherAccount&) = delete;
    ~OtherAccount() {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (runProgram("/usr/sbin/userdel", {m_name}).status == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Whether the account can read the file, or list or enter the folder.
    bool reaches(const std::string& path) const {
        const bool folder = fs::is_directory(path);
        const ProgramRun listed = runProgram(
            "/usr/sbin/runuser", {"-u", m_name, "--", "/bin/sh", "-c",
                                  folder ? "ls -A -- \"$1\" && cd -- \"$1\"" : "cat -- \"$1\"", "sh", path});
        if (listed.status == 0) return true;
        if (!folder) return false;
        return runProgram("/usr/sbin/runuser",
                          {"-u", m_name, "--", "/bin/sh", "-c", "cd -- \"$1\"", "sh", path})
                   .status == 0;
    }

private:
    explicit OtherAccount(std::string name) : m_name(std::move(name)) {}
    std::string m_name;
};

// A home folder as useradd -m makes it (0755, a 022 umask), with the user's folders
// in it where the programs make them when no variable names others.
class OtherAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        m_other = OtherAccount::make(why);
        if (!m_other) GTEST_SKIP() << "skipped: " << why;
        char pattern[] = "/tmp/tovana-accounts-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_home = pattern;
        ::chmod(m_home.c_str(), 0755);
        m_umask = ::umask(022);
    }
    void TearDown() override {
        if (!m_home.empty()) {
            ::umask(m_umask);
            std::error_code ignored;
            fs::remove_all(m_home, ignored);
        }
    }

    std::unique_ptr<OtherAccount> m_other;
    std::string m_home;
    mode_t m_umask = 022;
};

TEST_F(OtherAccountTest, ReadsNothingOfTheUsersFiles) {
    ScopedEnvironment containers("TOVANA_GROUP_CONTAINERS", nullptr);
    ScopedEnvironment data("XDG_DATA_HOME", (m_home + "/.local/share").c_str());
    ScopedEnvironment runtime("TOVANA_RUNTIME_DIR", nullptr);
    ScopedEnvironment session("XDG_RUNTIME_DIR", nullptr);
    ScopedEnvironment cache("XDG_CACHE_HOME", nullptr);
    ScopedEnvironment home("HOME", m_home.c_str());

    // The container as an app makes it, with a state and a cover copied in (as the
    // MPRIS bridge copies a player's file:// cover, from wherever it lies).
    Expected<URL> container = prepareAppGroupContainer("");
    ASSERT_TRUE(container) << container.error().message;
    WidgetState state;
    state.title = "第 12 集";
    state.empty = false;
    state.art = "widget_art.jpg";
    ASSERT_TRUE(StateFileWriter::writeState(*container, state));
    const Data cover(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9});
    ASSERT_TRUE(StateFileWriter::writeArtwork(*container, "widget_art.jpg", cover));

    // A container an older version left open (0755, files 0644) is closed on the next write.
    const std::string old = m_home + "/old-container";
    fs::create_directories(old);
    ::chmod(old.c_str(), 0755);
    std::ofstream(old + "/widget_art.jpg") << "jpeg";
    ::chmod((old + "/widget_art.jpg").c_str(), 0644);
    ASSERT_TRUE(StateFileWriter::writeState(URL::fileURL(old), state));

    // The runtime folder without a session's variable (as under runuser or ssh), and a
    // file in it that would be open to anyone but for its folder.
    Expected<std::string> runtimeFolder = RuntimeDirectory::resolve(m_home + "/no-run-user");
    ASSERT_TRUE(runtimeFolder) << runtimeFolder.error().message;
    std::ofstream(*runtimeFolder + "/probe") << "probe";
    ::chmod((*runtimeFolder + "/probe").c_str(), 0644);

    const std::string settings = m_home + "/.config/tovana/desktop.json";
    ASSERT_TRUE((DesktopSettings{.family = "medium", .device = "393x852@3"}.save(settings)));

    const struct {
        const char* what;
        std::string path;
    } reached[] = {
        {"the container", container->path()},
        {"the state file", WidgetShared::stateURL(*container).path()},
        {"a cover copied into the container", container->path() + "/widget_art.jpg"},
        {"an old container, once written", old},
        {"an old container's cover", old + "/widget_art.jpg"},
        {"the old container's new state", old + "/widget_state.json"},
        {"the runtime folder", *runtimeFolder},
        {"a file in the runtime folder", *runtimeFolder + "/probe"},
        {"the desktop settings", settings},
    };
    // The account reaches the home itself, so a refusal below is the file's own doing.
    ASSERT_TRUE(m_other->reaches(m_home));
    for (const auto& given : reached) {
        SCOPED_TRACE(given.what);
        ASSERT_TRUE(fs::exists(given.path)) << given.path;
        EXPECT_FALSE(m_other->reaches(given.path)) << given.path;
    }
}

}  // namespace
