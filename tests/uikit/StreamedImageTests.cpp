// Images made from an open file, which they read again a chunk at a time whenever they
// decode, and what happens when the file changes under them.

#include "platform/uikit/UIImage.h"
#include "tests/uikit/ImageFixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

RGBA8 opaqueRamps(int x, int y) {
    RGBA8 c = ramps(x, y);
    c.alpha = 255;
    return c;
}

class StreamedImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tovana-streamed-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path write(const std::string& name, const Data& bytes) const {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.bytes()), std::streamsize(bytes.size()));
        return path;
    }

    static Expected<std::shared_ptr<const UIImage>> open(const fs::path& path) {
        const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_TRUE(file) << path;
        Expected<std::shared_ptr<const ImageSource>> source = ImageSource::ofFile(file, 1 << 30);
        if (!source) return source.error();
        // The descriptor the image was made from is closed here; the image keeps its own.
        return UIImage::fromSource(std::move(source).value());
    }

    fs::path folder;
};

// Large enough that every format spans several chunks of the stream's buffer.
struct Cover {
    std::string name;
    Data bytes;
    PixelSize target;
};

std::vector<Cover> covers() {
    const auto noisy = [](int x, int y) {
        std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
        h ^= h >> 13;
        h *= 0x5BD1E995u;
        h ^= h >> 15;
        return RGBA8{std::uint8_t(h), std::uint8_t(h >> 8), std::uint8_t(x + y), 255};
    };
    return {
        {"jpeg", jpegFixture(600, 400, noisy), {150, 100}},
        {"progressive jpeg", jpegFixture(600, 400, noisy, {.progressive = true}), {150, 100}},
        {"png", pngFixture(400, 300, noisy), {100, 75}},
        {"16-bit png",
         pngFixture(400, 300, noisy, {.colorType = PNG_COLOR_TYPE_RGB, .bitDepth = 16}),
         {100, 75}},
        {"interlaced png", pngFixture(400, 300, noisy, {.interlaced = true}), {100, 75}},
        {"lossy webp", webpFixture(600, 400, noisy, WebpKind::lossy), {150, 100}},
        {"lossless webp", webpFixture(400, 300, noisy, WebpKind::lossless), {100, 75}},
    };
}

}  // namespace

// The file is read through the image's own descriptor: it decodes what was opened,
// pixel for pixel as the same bytes in memory, after the name was replaced by another
// file.
TEST_F(StreamedImageTest, AnImageFromAFileDecodesAsItsBytesDoEvenAfterTheNameIsReplaced) {
    for (const Cover& cover : covers()) {
        SCOPED_TRACE(cover.name);
        ASSERT_GT(cover.bytes.size(), ImageStream::chunkSize);
        const fs::path path = write("cover", cover.bytes);
        const Expected<std::shared_ptr<const UIImage>> image = open(path);
        ASSERT_TRUE(image) << image.error().message;
        const fs::path other = write("other", jpegFixture(8, 8, opaqueRamps));
        fs::rename(other, path);

        const auto inMemory = UIImage::fromData(cover.bytes);
        ASSERT_NE(inMemory, nullptr);
        EXPECT_EQ((*image)->pixelWidth(), inMemory->pixelWidth());
        for (const PixelSize target :
             {cover.target, PixelSize{inMemory->pixelWidth(), inMemory->pixelHeight()}}) {
            const auto streamed = (*image)->decoded(target.width, target.height);
            const auto whole = inMemory->decoded(target.width, target.height);
            ASSERT_NE(streamed, nullptr);
            ASSERT_NE(whole, nullptr);
            EXPECT_EQ(*streamed, *whole);
        }
    }
}

// Whatever happens to the file after the image was made, drawing it never crashes or
// waits: a decode that runs out of bytes gives none, as any decode that fails after all,
// and a row reader stops before its last row.
TEST_F(StreamedImageTest, AFileCutShortAfterTheImageWasMadeFailsToDecode) {
    for (const Cover& cover : covers()) {
        for (const std::size_t kept : {std::size_t(0), std::size_t(100), cover.bytes.size() / 2}) {
            SCOPED_TRACE(cover.name + ", " + std::to_string(kept) + " bytes left");
            const fs::path path = write("cover", cover.bytes);
            const Expected<std::shared_ptr<const UIImage>> image = open(path);
            ASSERT_TRUE(image) << image.error().message;
            ASSERT_EQ(::truncate(path.c_str(), off_t(kept)), 0);

            EXPECT_EQ((*image)->decoded(cover.target.width, cover.target.height), nullptr);
            const auto reader = (*image)->rows(cover.target.width, cover.target.height);
            if (reader) {
                std::vector<std::uint8_t> row(std::size_t(reader->size().width) * 4);
                int rows = 0;
                while (reader->read(row.data())) ++rows;
                EXPECT_LT(rows, reader->size().height);
            }
        }
    }
}
