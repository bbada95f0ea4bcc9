/*
 * Checks how FileManager finds a group's container folder, how it judges whether a path stays
 * inside a folder, and how Data reads files. The tests set environment variables, lay out folders
 * and links under a temporary root, and then ask the process-wide default manager. The answers
 * must follow the environment and the disk as they are at the time of the call. As the
 * environment, the manager's overrides and the application identity outlive a test, whatever a
 * test changes there has to be put back.
 */
#include "platform/foundation/ApplicationIdentity.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/FileManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, with the container environment pointed into it and
// restored afterwards.
class FileManagerTests : public ::testing::Test {
protected:
    // mkdtemp writes the name it chose over the six X's in the pattern itself, so root is taken
    // from the pattern only after the call.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tovana-fm-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // An unset variable is saved as nullopt, not as an empty text: TearDown must unset it
        // again, and setting it to "" would be a different environment.
        for (const char* name : {"TOVANA_GROUP_CONTAINERS", "XDG_DATA_HOME", "HOME"})
            if (const char* value = std::getenv(name))
                saved.emplace_back(name, value);
            else
                saved.emplace_back(name, std::nullopt);
    }
    // The override is dropped even by tests that set none, since the default manager would carry
    // it into the next test.
    void TearDown() override {
        for (const auto& [name, value] : saved) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        FileManager::defaultManager().overrideContainer("group.test", std::nullopt);
        fs::remove_all(root);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // caller reads it.
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    fs::path root;
    // The names are string literals from SetUp, so the bare pointers stay valid until TearDown.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

TEST_F(FileManagerTests, FindsTheGroupFolderUnderTheContainersRoot) {
    FileManager& files = FileManager::defaultManager();
    ::setenv("TOVANA_GROUP_CONTAINERS", root.c_str(), 1);
    EXPECT_FALSE(files.containerURL("group.test")) << "no folder yet";

    fs::create_directory(root / "group.test");
    const auto container = files.containerURL("group.test");
    ASSERT_TRUE(container);
    EXPECT_EQ(container->path(), (root / "group.test").string());

    // "", "." and ".." would lead to folders that do exist, the root and its parent, so these
    // names must be refused for what they are and not for a missing folder.
    for (const char* name : {"", ".", "..", "a/b"}) EXPECT_FALSE(files.containerURL(name)) << name;
}

TEST_F(FileManagerTests, FallsBackToXDGDataHomeThenHome) {
    FileManager& files = FileManager::defaultManager();
    ::setenv("TOVANA_GROUP_CONTAINERS", "", 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    // The empty variable set above counts as unset, which lets XDG_DATA_HOME decide.
    EXPECT_EQ(files.groupContainersRoot(), (root / "data/tovana/group-containers").string());
    fs::create_directories(root / "data/tovana/group-containers/group.test");
    EXPECT_TRUE(files.containerURL("group.test"));

    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", (root / "home").c_str(), 1);
    EXPECT_EQ(files.groupContainersRoot(), (root / "home/.local/share/tovana/group-containers").string());
    // The group's folder was made under data, not under home, so finding none shows that the root
    // is worked out anew.
    EXPECT_FALSE(files.containerURL("group.test"));
}

// The platform names no application of its own: the root and its variable follow the
// identity the program set.
TEST_F(FileManagerTests, TheRootIsNamedAfterTheApplication) {
    const ApplicationIdentity programs = applicationIdentity();
    setApplicationIdentity({"other-app", "OTHER_APP"});
    ::setenv("TOVANA_GROUP_CONTAINERS", (root / "tovana").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::unsetenv("OTHER_APP_GROUP_CONTAINERS");
    // TOVANA_GROUP_CONTAINERS is still set but belongs to another identity, so the answer has to
    // come from XDG_DATA_HOME.
    const std::string fromData = FileManager::defaultManager().groupContainersRoot();
    ::setenv("OTHER_APP_GROUP_CONTAINERS", (root / "chosen").c_str(), 1);
    const std::string chosen = FileManager::defaultManager().groupContainersRoot();
    ::unsetenv("OTHER_APP_GROUP_CONTAINERS");
    // The identity is put back before the results are compared, so the checks work on saved
    // strings.
    setApplicationIdentity(programs);
    EXPECT_EQ(fromData, (root / "data/other-app/group-containers").string());
    EXPECT_EQ(chosen, (root / "chosen").string());
}

TEST_F(FileManagerTests, OverrideWinsUntilRemoved) {
    FileManager& files = FileManager::defaultManager();
    ::setenv("TOVANA_GROUP_CONTAINERS", root.c_str(), 1);
    fs::create_directory(root / "group.test");
    fs::create_directory(root / "elsewhere");

    files.overrideContainer("group.test", URL::fileURL((root / "elsewhere").string()));
    EXPECT_EQ(files.containerURL("group.test")->path(), (root / "elsewhere").string());
    // An override to a missing folder gives no container; it does not fall back to
    // root/group.test, which exists.
    files.overrideContainer("group.test", URL::fileURL((root / "missing").string()));
    EXPECT_FALSE(files.containerURL("group.test"));
    files.overrideContainer("group.test", std::nullopt);
    EXPECT_EQ(files.containerURL("group.test")->path(), (root / "group.test").string());
}

TEST_F(FileManagerTests, TellsWhetherAPathStaysInsideAfterResolvingLinks) {
    const fs::path container = root / "c";
    fs::create_directories(container / "sub");
    // The name cx begins with c, so a plain comparison of path prefixes would wrongly take
    // cx/art.jpg for inside.
    fs::create_directory(root / "cx");
    write(root / "secret", "s");
    write(container / "art.jpg", "a");
    fs::create_symlink(root / "secret", container / "out.jpg");
    fs::create_symlink(container / "art.jpg", container / "in.jpg");
    fs::create_symlink(root, container / "up");

    struct Case {
        fs::path file;
        bool inside;
    };
    // The path is judged after resolving: up/secret passes through the link to root and ends at
    // root/secret, outside, while in.jpg links back to art.jpg, inside. A file that does not exist
    // yet can still be inside.
    const Case cases[] = {
        {container / "art.jpg", true},    {container / "sub/../art.jpg", true},
        {container / "in.jpg", true},     {container / "not-yet.jpg", true},
        {container / "../secret", false}, {container / "out.jpg", false},
        {container / "up/secret", false}, {root / "cx/art.jpg", false},
        {"/etc/passwd", false},
    };
    const URL folder = URL::fileURL(container.string());
    for (const auto& c : cases)
        EXPECT_EQ(FileManager::defaultManager().urlStaysInside(URL::fileURL(c.file.string()), folder),
                  c.inside)
            << c.file;
}

TEST_F(FileManagerTests, ReadsWholeFilesAndFailsOnWhatIsNoFile) {
    write(root / "state.json", "{\"a\": 1}");
    const auto data = Data::contentsOf(URL::fileURL((root / "state.json").string()), 1 << 20);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), "{\"a\": 1}");

    write(root / "empty", "");
    const auto empty = Data::contentsOf(URL::fileURL((root / "empty").string()), 1 << 20);
    // An empty file is a successful read of no bytes, distinct from a failure.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // Opening a fifo for reading normally blocks until a writer comes, and none ever does here, so
    // a read that did not turn it away would hang the test.
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    for (const fs::path& path : {root / "missing", root, root / "fifo"}) {
        const auto failed = Data::contentsOf(URL::fileURL(path.string()), 1 << 20);
        ASSERT_FALSE(failed) << path;
        EXPECT_NE(failed.error().message.find(path.string()), std::string::npos);
    }
    EXPECT_FALSE(Data::contentsOf(*URL::string("tovana://player"), 1 << 20));
}

}  // namespace
