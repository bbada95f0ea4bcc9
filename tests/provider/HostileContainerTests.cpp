// What anyone in the app group can leave in the container: files too large to read,
// things that are no file, links leading out, and links swapped while the widget reads.

#include "platform/uikit/UIImage.h"
#include "tests/provider/ProviderFixture.h"
#include "widget/TovanaProvider.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* validState =
    R"({"id": "ep7", "title": "第 7 集", "podcast": "播客", "empty": false, "art": "cover.png"})";

// A file of the given size that occupies no disk: a 1 TiB one reads as endless zeros.
void sparseFile(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, size), 0) << path;
    ::close(fd);
}

constexpr off_t oneTiB = off_t{1} << 40;

// The kinds of bad file, each made at a name in the container; `outside` is a folder
// beside it that holds a perfectly good copy of what the name should hold.
struct BadFile {
    const char* kind;
    std::function<void(const fs::path& at, const fs::path& outside)> make;
};

std::vector<BadFile> badFiles(std::size_t limit) {
    return {
        {"sparse 1 TiB", [](const fs::path& at, const fs::path&) { sparseFile(at, oneTiB); }},
        {"one byte over the limit",
         [limit](const fs::path& at, const fs::path&) { sparseFile(at, static_cast<off_t>(limit) + 1); }},
        {"FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"directory", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
        {"link out of the container",
         [](const fs::path& at, const fs::path& outside) {
             fs::create_symlink(outside / at.filename(), at);
         }},
        {"relative link climbing out",
         [](const fs::path& at, const fs::path& outside) {
             fs::create_symlink(fs::path("..") / outside.filename() / at.filename(), at);
         }},
        {"link to /dev/zero",
         [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); }},
        {"link to itself",
         [](const fs::path& at, const fs::path&) { fs::create_symlink(at.filename(), at); }},
    };
}

class HostileContainerTests : public ProviderFixture {
protected:
    void SetUp() override {
        ProviderFixture::SetUp();
        outside = root / "outside";
        fs::create_directory(outside);
        write(outside / "widget_state.json", validState);
        write(outside / "cover.png", tinyPNG);
    }

    void resetContainer() {
        fs::remove_all(container);
        fs::create_directory(container);
    }

    // The snapshot entry; what the provider explains is added to `told`.
    static TovanaEntry load(std::vector<std::string>* told = nullptr) {
        std::optional<TovanaEntry> result;
        TovanaProvider([told](const std::string& reason) {
            if (told) told->push_back(reason);
        }).getSnapshot({}, [&](TovanaEntry entry) { result = std::move(entry); });
        return result.value_or(TovanaEntry{});
    }

    fs::path outside;
};

TEST_F(HostileContainerTests, ABadStateFileGivesTheEmptyState) {
    for (const BadFile& bad : badFiles(WidgetShared::stateFileByteLimit)) {
        SCOPED_TRACE(bad.kind);
        resetContainer();
        write(container / "cover.png", tinyPNG);
        bad.make(container / "widget_state.json", outside);
        const TovanaEntry entry = load();
        EXPECT_EQ(entry.state, TovanaProvider::emptyState());
        EXPECT_FALSE(entry.art);
    }
}

TEST_F(HostileContainerTests, ABadArtworkFileGivesNoImageAndKeepsTheState) {
    for (const BadFile& bad : badFiles(WidgetShared::artworkByteLimit)) {
        SCOPED_TRACE(bad.kind);
        resetContainer();
        write(container / "widget_state.json", validState);
        bad.make(container / "cover.png", outside);
        const TovanaEntry entry = load();
        EXPECT_EQ(entry.state.title, "第 7 集");
        EXPECT_TRUE(entry.state.art.empty());
        EXPECT_FALSE(entry.art);
    }
}

// The reason a cover gives no image is told, as the decoder gives it; a good cover tells
// nothing about itself.
TEST_F(HostileContainerTests, AnArtworkThatGivesNoImageIsExplained) {
    struct Case {
        const char* kind;
        std::vector<std::uint8_t> bytes;
        const char* reason;  // none for a good cover
    };
    const Case cases[] = {
        {"good", tinyPNG, nullptr},
        {"cut short", {tinyPNG.begin(), tinyPNG.begin() + std::ptrdiff_t(tinyPNG.size() / 2)}, "PNG"},
        {"no image at all", {'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'}, "no JPEG, PNG or WebP image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        resetContainer();
        write(container / "widget_state.json", validState);
        write(container / "cover.png", c.bytes);
        std::vector<std::string> told;
        std::optional<TovanaEntry> entry;
        TovanaProvider([&](const std::string& reason) {
            if (reason.starts_with("the artwork cover.png gives no image: ")) told.push_back(reason);
        }).getSnapshot({}, [&](TovanaEntry made) { entry = std::move(made); });
        ASSERT_TRUE(entry);
        EXPECT_EQ(bool(entry->art), c.reason == nullptr);
        if (!c.reason) {
            EXPECT_TRUE(told.empty());
        } else {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find(c.reason), std::string::npos) << told[0];
        }
    }
}

// The entry's image reads the artwork it opened again when it is drawn at a size it has
// not decoded yet. Whatever is done to the file after the entry was made, drawing never
// crashes or waits: a file replaced by a rename or removed is still what the image
// reads, and one cut short, grown or written in place is no longer the version checked,
// so the image is lost and gives no pixels (the views then show the placeholder).
TEST_F(HostileContainerTests, AnArtworkChangedAfterTheEntryWasMadeNeverCrashesTheDraw) {
    struct Case {
        const char* kind;
        std::function<void(const fs::path& art)> change;
        bool stillDecodes;
    };
    const auto overwrite = [](const fs::path& art, const std::vector<std::uint8_t>& bytes, int flags) {
        const int fd = ::open(art.c_str(), O_WRONLY | flags);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    };
    const Data otherImage =
        UIImage::pngData(Bitmap::generated(4, 4, [](int, int) { return RGBA8{}; })).value();
    const std::vector<std::uint8_t> other(otherImage.bytes(), otherImage.bytes() + otherImage.size());
    const Case cases[] = {
        {"replaced by a rename",
         [](const fs::path& art) {
             write(art.parent_path() / ".new", std::string("no image at all"));
             fs::rename(art.parent_path() / ".new", art);
         },
         true},
        {"removed", [](const fs::path& art) { fs::remove(art); }, true},
        {"its mode changed", [](const fs::path& art) { fs::permissions(art, fs::perms::owner_read); }, true},
        {"cut to nothing", [](const fs::path& art) { fs::resize_file(art, 0); }, false},
        {"cut in half", [](const fs::path& art) { fs::resize_file(art, tinyPNG.size() / 2); }, false},
        {"its start overwritten",
         [&](const fs::path& art) {
             overwrite(art, {'g', 'a', 'r', 'b', 'a', 'g', 'e', '!'}, 0);
         },
         false},
        {"rewritten in place with another image",
         [&](const fs::path& art) { overwrite(art, other, O_TRUNC); }, false},
        {"grown past the limit",
         [](const fs::path& art) { fs::resize_file(art, WidgetShared::artworkByteLimit + 1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        resetContainer();
        write(container / "widget_state.json", validState);
        write(container / "cover.png", tinyPNG);
        const TovanaEntry entry = load();
        ASSERT_TRUE(entry.art);
        c.change(container / "cover.png");
        const auto pixels = entry.art->decoded(3, 2);
        EXPECT_EQ(pixels != nullptr, c.stillDecodes);
        EXPECT_EQ(entry.art->isLost(), !c.stillDecodes);
        // Once lost, an image gives no pixels at any size it did not keep.
        if (!c.stillDecodes) {
            EXPECT_EQ(entry.art->decoded(2, 1), nullptr);
        }
    }
}

// A file version checked once is not checked again while its image lives: a reload of
// an unchanged cover gives the very image of the last entry, with its kept decodes, and
// a refused one is refused again without a decode. Any write makes it a new version.
TEST_F(HostileContainerTests, AnUnchangedArtworkIsCheckedOncePerVersion) {
    write(container / "widget_state.json", validState);
    write(container / "cover.png", tinyPNG);
    const TovanaEntry first = load();
    ASSERT_TRUE(first.art);
    EXPECT_EQ(load().art, first.art);
    write(container / "cover.png", tinyPNG);
    const TovanaEntry rewritten = load();
    ASSERT_TRUE(rewritten.art);
    EXPECT_NE(rewritten.art, first.art);

    // Damaged after its header: refused, and a second load is told the same reason.
    std::vector<std::uint8_t> damaged = tinyPNG;
    damaged[45] ^= 0xFF;
    write(container / "cover.png", damaged);
    std::vector<std::string> told;
    EXPECT_FALSE(load(&told).art);
    EXPECT_FALSE(load(&told).art);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], told[1]);
}

TEST_F(HostileContainerTests, FilesReachedByLinksInsideAreRead) {
    fs::create_directories(container / "data" / "covers");
    write(container / "data" / "state.json", validState);
    write(container / "data" / "covers" / "c.png", tinyPNG);
    fs::create_symlink("data/state.json", container / "widget_state.json");
    fs::create_symlink("data/covers/../covers/c.png", container / "cover.png");
    const TovanaEntry entry = load();
    EXPECT_EQ(entry.state.title, "第 7 集");
    ASSERT_TRUE(entry.art);
    EXPECT_EQ(entry.art->pixelWidth(), 3);
}

// The artwork is a link that another program keeps pointing in and out of the
// container. Each load sees it at one moment or the other, so it either shows the
// image inside or none; the image outside is never drawn.
TEST_F(HostileContainerTests, ALinkSwappedWhileLoadingNeverShowsAnImageOutside) {
    write(container / "widget_state.json", validState);
    write(container / "inside.png", tinyPNG);
    const Data outsideImage =
        UIImage::pngData(Bitmap::generated(5, 5, [](int, int) { return RGBA8{}; })).value();
    write(outside / "cover.png",
          std::vector<std::uint8_t>(outsideImage.bytes(), outsideImage.bytes() + outsideImage.size()));

    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        const fs::path in = container / ".in", out = container / ".out", art = container / "cover.png";
        while (!stop) {
            std::error_code ignored;
            fs::remove(in, ignored);
            fs::create_symlink("inside.png", in, ignored);
            fs::rename(in, art, ignored);
            fs::remove(out, ignored);
            fs::create_symlink(outside / "cover.png", out, ignored);
            fs::rename(out, art, ignored);
        }
    });
    int outsideImages = 0, insideImages = 0;
    for (int i = 0; i < 400; ++i) {
        const TovanaEntry entry = load();
        if (entry.art && entry.art->pixelWidth() == 5) ++outsideImages;
        if (entry.art && entry.art->pixelWidth() == 3) ++insideImages;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(outsideImages, 0);
    // Not a requirement of the widget, but a sign the race was run at all.
    RecordProperty("insideImages", insideImages);
}

}  // namespace
