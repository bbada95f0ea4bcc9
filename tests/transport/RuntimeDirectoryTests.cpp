/*
 * Checks how the private folder for the host's socket is prepared, how its path is chosen from the
 * environment, and which peers pass the uid check. The folder tests work below a scratch folder
 * that the fixture makes and removes, so they can set real modes, links and variables. Refusals
 * come back as errors and are matched on a fragment of their message. The peer check needs no
 * fixture, as it only compares the credentials it is handed.
 */
#include "platform/foundation/ApplicationIdentity.h"
#include "platform/host/transport/PeerCredentials.h"
#include "platform/host/transport/RuntimeDirectory.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// A private scratch folder per test, removed afterwards.
class RuntimeDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the pattern must be a writable string and names
        // the real folder only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "tovana-rt-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    std::string path(const std::string& name) const { return m_root + "/" + name; }
    // lstat reports on a link itself rather than its target. For a missing path the zeroed struct
    // gives mode 0, which matches none of the expected modes.
    static mode_t modeOf(const std::string& p) {
        struct stat info {};
        ::lstat(p.c_str(), &info);
        return info.st_mode & 07777;
    }

    std::string m_root;
};

TEST_F(RuntimeDirectoryTest, CreatesAMissingFolderPrivate) {
    auto made = RuntimeDirectory::prepare(path("run"));
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(modeOf(path("run")), 0700u);
    // Preparing again accepts the folder it made.
    EXPECT_TRUE(RuntimeDirectory::prepare(path("run")));
}

TEST_F(RuntimeDirectoryTest, RefusesFoldersOthersCouldReachOrReplace) {
    ::mkdir(path("open").c_str(), 0700);
    ::chmod(path("open").c_str(), 0755);
    ::mkdir(path("real").c_str(), 0700);
    // The link leads to a folder of mode 0700, so being a link is the only ground for refusal.
    std::filesystem::create_symlink(path("real"), path("link"));
    ::close(::creat(path("file").c_str(), 0600));

    // In the last case the parent is absent too: prepare makes the final folder but not the path
    // leading to it.
    const std::pair<std::string, std::string> cases[] = {
        {path("open"), "mode 0755"},
        {path("link"), "is not a folder"},
        {path("file"), "is not a folder"},
        {"relative/run", "absolute path"},
        {path("missing/run"), "cannot create"},
    };
    for (const auto& [folder, expected] : cases) {
        auto result = RuntimeDirectory::prepare(folder);
        ASSERT_FALSE(result) << folder;
        EXPECT_NE(result.error().message.find(expected), std::string::npos) << result.error().message;
    }
    // Nothing was repaired.
    EXPECT_EQ(modeOf(path("open")), 0755u);
}

TEST_F(RuntimeDirectoryTest, RefusesAFolderOwnedBySomeoneElse) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a folder to another user";
    ::mkdir(path("theirs").c_str(), 0700);
    ASSERT_EQ(::chown(path("theirs").c_str(), 65534, 65534), 0);
    auto result = RuntimeDirectory::prepare(path("theirs"));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("belongs to uid 65534"), std::string::npos);
}

// The folder and its variable are the application's, as the program named it.
TEST_F(RuntimeDirectoryTest, IsNamedAfterTheApplication) {
    const ApplicationIdentity programs = applicationIdentity();
    // The identity is shared by the whole process, so the old one is saved first and put back
    // before the checks, which work on copied strings.
    setApplicationIdentity({"other-app", "OTHER_APP"});
    std::string fromXdg, chosen;
    {
        // Set under the first name to prove it is ignored: the answer must be other-app below
        // XDG_RUNTIME_DIR, not tovana-chosen.
        ScopedEnvironment tovana("TOVANA_RUNTIME_DIR", path("tovana-chosen").c_str());
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", m_root.c_str());
        const Expected<std::string> resolved = RuntimeDirectory::resolve();
        fromXdg = resolved ? *resolved : resolved.error().message;
        // XDG_RUNTIME_DIR is still set here, so this also shows that the application's own
        // variable wins over it.
        ScopedEnvironment other("OTHER_APP_RUNTIME_DIR", path("chosen").c_str());
        const Expected<std::string> overridden = RuntimeDirectory::resolve();
        chosen = overridden ? *overridden : overridden.error().message;
    }
    setApplicationIdentity(programs);
    EXPECT_EQ(fromXdg, path("other-app"));
    EXPECT_EQ(chosen, path("chosen"));
}

TEST_F(RuntimeDirectoryTest, ResolvesOverrideThenXdgThenTheUsersOwnFolders) {
    {
        ScopedEnvironment chosen("TOVANA_RUNTIME_DIR", path("chosen").c_str());
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", m_root.c_str());
        EXPECT_EQ(RuntimeDirectory::resolve().value(), path("chosen"));
        EXPECT_EQ(RuntimeDirectory::hostSocketPath().value(), path("chosen") + "/host.sock");
    }
    {
        // An empty override counts as none. The trailing slash on the next variable must not be
        // doubled in the result.
        ScopedEnvironment chosen("TOVANA_RUNTIME_DIR", "");
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", (m_root + "/").c_str());
        EXPECT_EQ(RuntimeDirectory::resolve().value(), path("tovana"));
        EXPECT_EQ(modeOf(path("tovana")), 0700u);
    }
    // Without XDG_RUNTIME_DIR (runuser, ssh without a session): never a name in /tmp,
    // which any user could make first.
    const std::string uid = std::to_string(::geteuid());
    ::mkdir(path("run-user").c_str(), 0755);
    ::mkdir(path("run-user/" + uid).c_str(), 0700);
    ::mkdir(path("run-open").c_str(), 0755);
    ::mkdir(path("run-open/" + uid).c_str(), 0755);
    const struct {
        const char* what;
        std::string runUser;
        std::string cacheHome;  // empty: not set
        std::string home;
        std::string expected;
    } fallbacks[] = {
        {"the login manager's folder", path("run-user"), "", m_root, path("run-user/" + uid + "/tovana")},
        {"no such folder: the cache folder", path("none"), path("cache"), m_root,
         path("cache/tovana/runtime")},
        {"one others may enter: the cache folder", path("run-open"), path("cache"), m_root,
         path("cache/tovana/runtime")},
        {"no cache folder named: the home's", path("none"), "", path("home"),
         path("home/.cache/tovana/runtime")},
    };
    ::mkdir(path("home").c_str(), 0755);
    for (const auto& fallback : fallbacks) {
        SCOPED_TRACE(fallback.what);
        ScopedEnvironment chosen("TOVANA_RUNTIME_DIR", nullptr);
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", nullptr);
        ScopedEnvironment cache("XDG_CACHE_HOME",
                                fallback.cacheHome.empty() ? nullptr : fallback.cacheHome.c_str());
        ScopedEnvironment home("HOME", fallback.home.c_str());
        // The folder that stands in for the login manager's is passed in, so the outcome does not
        // hang on the machine's own. In the last case only home exists beforehand, so resolve also
        // has to make .cache and tovana above runtime.
        auto resolved = RuntimeDirectory::resolve(fallback.runUser);
        ASSERT_TRUE(resolved) << resolved.error().message;
        EXPECT_EQ(*resolved, fallback.expected);
        EXPECT_EQ(modeOf(*resolved), 0700u);
    }
}

TEST_F(RuntimeDirectoryTest, RefusesASocketPathTooLongForTheKernel) {
    // 100 letters and the 10 of /host.sock make 110 characters, more than the 108 bytes Linux has
    // for a socket path, before the scratch folder is even counted.
    auto result = RuntimeDirectory::hostSocketPath(path(std::string(100, 'd')));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("too long"), std::string::npos);
}

TEST(PeerCheck, LetsInOnlyTheSameUser) {
    EXPECT_TRUE(checkPeer(PeerCredentials{42, 1000, 1000}, 1000));
    // The second number is the uid. Sharing the third, 1000, with the accepted peer does not help.
    auto other = checkPeer(PeerCredentials{42, 1001, 1000}, 1000);
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().message.find("uid 1001"), std::string::npos);
    // Root is another user too: the host of uid 1000 does not take orders from it.
    EXPECT_FALSE(checkPeer(PeerCredentials{1, 0, 0}, 1000));
    // A peer whose credentials are unknown is refused as well.
    EXPECT_FALSE(checkPeer(std::nullopt, 1000));
}

}  // namespace
