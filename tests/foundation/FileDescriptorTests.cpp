/*
 * Checks that opening a name beneath a directory cannot lead out of it, and that reading a file
 * stops at the caller's byte limit. The fixture builds a real tree of files, symbolic links and a
 * FIFO in a temporary folder, with a secret placed just outside the folder that is opened. One
 * table of names then runs through each available resolver, and the remaining tests read files,
 * devices and procfs entries through Data.
 */
#include "platform/foundation/Data.h"
#include "platform/foundation/FileDescriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class FileDescriptorTests : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the string must be writable and root is
        // taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "tovana-fd-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        folder = root / "folder";
        fs::create_directories(folder / "sub" / "deeper");
        write(root / "secret", "outside");
        write(folder / "file", "inside");
        write(folder / "sub" / "deeper" / "file", "deep");
        // A relative link target is resolved from the folder holding the link, so sub/up with
        // target ../file means folder/file.
        fs::create_symlink("sub/deeper/file", folder / "link");
        fs::create_symlink("deeper", folder / "sub" / "down");
        fs::create_symlink("../file", folder / "sub" / "up");
        fs::create_symlink("..", folder / "sub" / "parent");
        fs::create_symlink("../secret", folder / "escape");
        // Each step looks harmless alone: sub/parent leads back to folder, the next .. leads to
        // root, and secret lies there.
        fs::create_symlink("sub/parent/../secret", folder / "escape-twice");
        fs::create_symlink(root / "secret", folder / "absolute-out");
        fs::create_symlink(folder / "file", folder / "absolute-in");
        fs::create_symlink(root, folder / "root");
        fs::create_symlink("loop", folder / "loop");
        fs::create_symlink("/proc/self/cwd/secret", folder / "proc");
        // Nobody ever writes to this FIFO, so a plain blocking open for reading would hang the
        // test instead of failing.
        ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    }
    // remove_all deletes symbolic links without following them, so the links to root and to the
    // secret cause no recursion.
    void TearDown() override { fs::remove_all(root); }

    // The temporary stream is flushed and closed at the end of the statement, so the text is on
    // file before the next step reads it.
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    fs::path root;
    fs::path folder;
};

// Every name a container may hold, opened by both resolvers: each must give the same
// answer, the file's own text or no file at all.
TEST_F(FileDescriptorTests, OpensBeneathTheFolderOnlyWithEitherResolver) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: refused
    };
    // Links with an absolute target are refused even when they point inside, as absolute-in does,
    // while .. is accepted as long as the path stays beneath the folder. Directories, the FIFO and
    // a file name with a trailing slash are refused too.
    const Case cases[] = {
        {"file", "inside"},
        {"./sub/../file", "inside"},
        {"link", "deep"},
        {"sub/down/file", "deep"},
        {"sub/up", "inside"},
        {"sub/parent/file", "inside"},
        {"sub//deeper/./file", "deep"},
        {"../secret", nullptr},
        {"sub/../../secret", nullptr},
        {"escape", nullptr},
        {"escape-twice", nullptr},
        {"absolute-out", nullptr},
        {"absolute-in", nullptr},
        {"root/secret", nullptr},
        {"proc", nullptr},
        {"loop", nullptr},
        {"missing", nullptr},
        {"sub", nullptr},
        {"sub/down", nullptr},
        {"fifo", nullptr},
        {"", nullptr},
        {".", nullptr},
        {"file/", nullptr},
    };
    const Expected<FileDescriptor> directory = FileDescriptor::openDirectory(URL::fileURL(folder.string()));
    ASSERT_TRUE(directory);
    // The component resolver is always tested; the kernel one joins only where the running system
    // supports it.
    std::vector<FileDescriptor::Resolver> resolvers = {FileDescriptor::Resolver::components};
    if (FileDescriptor::kernelResolvesBeneath()) resolvers.push_back(FileDescriptor::Resolver::kernel);
    for (const FileDescriptor::Resolver resolver : resolvers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (resolver == FileDescriptor::Resolver::kernel ? " (kernel)" : " (components)"));
            const Expected<FileDescriptor> file = directory->openBeneath(c.name, resolver);
            // A mismatch ends the whole test here, which also keeps the read below from using a
            // file that did not open.
            ASSERT_EQ(bool(file), c.text != nullptr) << (file ? "" : file.error().message);
            if (c.text) {
                EXPECT_EQ(Data::contentsOf(*file, 1024)->text(), c.text);
            }
        }
        // The explicit length of 6 keeps the NUL inside the name; cut at the NUL it would be
        // "file", which exists and would open.
        EXPECT_FALSE(directory->openBeneath(std::string("file\0x", 6), resolver));
        EXPECT_FALSE(directory->openBeneath((folder / "file").string(), resolver));
    }
}

TEST_F(FileDescriptorTests, ReadsAreBoundedByTheirLimit) {
    const auto sized = [&](const char* name, off_t size) {
        const fs::path path = root / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // ftruncate sets the length without writing data, so even the 1 TiB file takes almost no
        // disk space. EXPECT is used because ASSERT cannot return from a lambda that yields a
        // value.
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return URL::fileURL(path.string());
    };
    struct Case {
        const char* what;
        URL url;
        bool read;
    };
    const Case cases[] = {
        {"at the limit", sized("at", 100), true},
        {"one byte over", sized("over", 101), false},
        {"sparse 1 TiB", sized("huge", off_t{1} << 40), false},
        {"empty", sized("empty", 0), true},
        {"character device", URL::fileURL("/dev/zero"), false},
        {"directory", URL::fileURL(root.string()), false},
        {"FIFO", URL::fileURL((folder / "fifo").string()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Expected<Data> data = Data::contentsOf(c.url, 100);
        EXPECT_EQ(bool(data), c.read);
        if (!data) {
            // The error has to name the path that could not be read.
            EXPECT_NE(data.error().message.find(c.url.path()), std::string::npos);
        }
    }
    // A file whose recorded size says nothing (procfs reports 0) is still cut at the limit.
    EXPECT_FALSE(Data::contentsOf(URL::fileURL("/proc/self/maps"), 1));
    // A limit of 16 MiB leaves ample room, so the reported size of 0 must not make the read fail.
    EXPECT_TRUE(Data::contentsOf(URL::fileURL("/proc/self/maps"), 1 << 24));
}

TEST_F(FileDescriptorTests, ReadsAFileOfManyStepsWhole) {
    // Larger than one read step and not a multiple of it, at the limit and one byte over.
    std::string text(200003, '\0');
    // The letters repeat every 23 bytes, so a lost or doubled chunk shifts the text unless its
    // length is a multiple of 23.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 23);
    write(root / "long", text);
    const URL url = URL::fileURL((root / "long").string());
    const Expected<Data> data = Data::contentsOf(url, text.size());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), text);
    EXPECT_FALSE(Data::contentsOf(url, text.size() - 1));
}

}  // namespace
