/*
 * Checks that state and artwork files are written whole into a container folder, can be read back
 * unchanged and leave nothing else behind. Each test works in its own temporary folder, writes
 * through StateFileWriter and examines the result with the readers the widget code shares or with
 * plain file calls. A write that fails must return a Status with a message and leave the earlier
 * file as it was. Locks on temporary files tell a writer still at work from one that died.
 */
#include "shared/StateFileWriter.h"

#include "shared/WidgetShared.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class StateFileWriterTests : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tovana-writer-XXXXXX").string();
        // A failed assertion here makes googletest skip the test body, so no test runs with the
        // container still at its initial root path.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        container = URL::fileURL(root.string());
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    URL container = URL::fileURL("/");
};

TEST_F(StateFileWriterTests, WrittenStateReadsBackAndLeavesNoTemporaryFile) {
    WidgetState state;
    state.title = "第 12 集";
    state.percent = 40;
    state.empty = false;
    ASSERT_TRUE(StateFileWriter::writeState(container, state));
    state.title = "第 13 集";
    // The second write meets an existing file, so the comparison below also shows that it was
    // replaced and not kept or appended to.
    ASSERT_TRUE(StateFileWriter::writeState(container, state));

    const auto data = Data::contentsOf(WidgetShared::stateURL(container), WidgetShared::stateFileByteLimit);
    ASSERT_TRUE(data);
    const auto json = JSONSerialization::parse(data->text());
    ASSERT_TRUE(json);
    EXPECT_EQ(*WidgetState::decode(*json), state);
    // One entry in the folder means that only the state file is left after two writes.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
    struct stat info {};
    ASSERT_EQ(::stat((root / "widget_state.json").c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StateFileWriterTests, ArtworkKeepsItsBytesAndRefusesNamesOutsideTheFolder) {
    // The zero in the middle would end a C string early and 0xFF is not valid UTF-8, so the bytes
    // survive only if they are written as raw data.
    const Data bytes(std::vector<std::uint8_t>{0xFF, 0xD8, 0x00, 0xFF, 0xD9});
    ASSERT_TRUE(StateFileWriter::writeArtwork(container, "art 1.jpg", bytes));
    EXPECT_EQ(
        *Data::contentsOf(container.appendingPathComponent("art 1.jpg"), WidgetShared::artworkByteLimit),
        bytes);

    // Only a plain file name is accepted. Even "sub/x.jpg", which would stay below the folder, is
    // refused for its slash.
    for (const char* name : {"", ".", "..", "../x.jpg", "sub/x.jpg", "/tmp/x.jpg"}) {
        const Status status = StateFileWriter::writeArtwork(container, name, bytes);
        EXPECT_FALSE(status) << name;
    }
}

TEST_F(StateFileWriterTests, AStateJSONCannotCarryFailsAndKeepsTheOldFile) {
    WidgetState state;
    state.title = "第 12 集";
    ASSERT_TRUE(StateFileWriter::writeState(container, state));

    // JSON has no way to write NaN or infinity. The state is copied for each value, so percent is
    // the only thing wrong with it, and the message has to name that field.
    for (const double percent : {std::nan(""), HUGE_VAL}) {
        WidgetState unwritable = state;
        unwritable.percent = percent;
        const Status written = StateFileWriter::writeState(container, unwritable);
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().message.find("percent"), std::string::npos) << written.error().message;
    }
    WidgetState badText = state;
    // The bytes 0xFF and 0xFE never occur in UTF-8, so this title cannot become JSON text.
    badText.title = "\xff\xfe";
    EXPECT_FALSE(StateFileWriter::writeState(container, badText));

    // After three failed writes the first title must still be there, so a failure may not truncate
    // or replace the file.
    const auto json = JSONSerialization::parse(
        Data::contentsOf(WidgetShared::stateURL(container), WidgetShared::stateFileByteLimit)->text());
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["title"], "第 12 集");
}

// A writer killed between naming its temporary and the rename leaves the temporary
// behind; the next write removes it, but not what a live writer holds or what belongs
// to another file.
TEST_F(StateFileWriterTests, AWriteRemovesTheTemporaryAKilledWriterLeft) {
    const fs::path killed = root / ".widget_state.json.Kd93hQ";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child locks its temporary, writes 15 bytes of unfinished JSON and kills itself. SIGKILL
    // allows no cleanup, so the file stays while the kernel drops the lock, and the child never
    // returns into the test runner.
    if (child == 0) {
        const int fd = ::open(killed.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ::flock(fd, LOCK_EX);
        (void)!::write(fd, "{\"title\": \"half", 15);
        ::raise(SIGKILL);
    }
    int status = 0;
    // Waiting for the child's end makes sure that its lock is gone before the next write looks at
    // the file.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(fs::exists(killed));

    const fs::path live = root / ".widget_state.json.L1veW7";
    const int liveFd = ::open(live.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    // A flock belongs to the open file, not to the process, so this lock also stops a writer in
    // the same process that opens the file again.
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
    std::ofstream(root / ".widget_art.jpg.Ot4erF") << "another file's";
    // The ending has seven characters where the temporaries above have six, so it must not be
    // taken for one of them.
    std::ofstream(root / ".widget_state.json.notmine") << "not of the pattern";

    ASSERT_TRUE(StateFileWriter::writeState(container, WidgetState{}));
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(root / ".widget_art.jpg.Ot4erF"));
    EXPECT_TRUE(fs::exists(root / ".widget_state.json.notmine"));
    ::close(liveFd);
}

TEST_F(StateFileWriterTests, FailsWithAMessageWhenTheFolderIsMissing) {
    // The writer must not create a missing container folder; the message is searched for that
    // folder's name.
    const Status status =
        StateFileWriter::writeState(container.appendingPathComponent("missing"), WidgetState{});
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().message.find("missing"), std::string::npos);
}

}  // namespace
