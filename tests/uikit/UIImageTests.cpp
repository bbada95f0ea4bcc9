#include "platform/uikit/UIImage.h"

#include "platform/uikit/JpegCodec.h"
#include "platform/uikit/PngCodec.h"
#include "platform/uikit/WebpCodec.h"
#include "tests/uikit/ImageFixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

RGBA8 opaqueRamps(int x, int y) {
    RGBA8 c = ramps(x, y);
    c.alpha = 255;
    return c;
}

RGBA8 solid(RGBA8 color, int, int) {
    return color;
}

int channelDistance(RGBA8 a, RGBA8 b) {
    return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue),
                     std::abs(a.alpha - b.alpha)});
}

struct FormatCase {
    std::string name;
    Data bytes;
    UIImage::Format format;
    int width;
    int height;
};

std::vector<FormatCase> eachFormat() {
    return {
        {"jpeg", jpegFixture(37, 21, opaqueRamps), UIImage::Format::jpeg, 37, 21},
        {"jpegProgressive", jpegFixture(37, 21, opaqueRamps, {.progressive = true}), UIImage::Format::jpeg,
         37, 21},
        {"jpegGray", jpegFixture(16, 9, opaqueRamps, {.colors = JpegOptions::Colors::gray}),
         UIImage::Format::jpeg, 16, 9},
        {"jpegCMYK", jpegFixture(16, 9, opaqueRamps, {.colors = JpegOptions::Colors::cmyk}),
         UIImage::Format::jpeg, 16, 9},
        {"pngRGBA", pngFixture(37, 21, ramps), UIImage::Format::png, 37, 21},
        {"pngRGB16", pngFixture(37, 21, opaqueRamps, {.colorType = PNG_COLOR_TYPE_RGB, .bitDepth = 16}),
         UIImage::Format::png, 37, 21},
        {"pngGrayAlpha", pngFixture(5, 3, ramps, {.colorType = PNG_COLOR_TYPE_GRAY_ALPHA}),
         UIImage::Format::png, 5, 3},
        {"pngInterlaced", pngFixture(37, 21, ramps, {.interlaced = true}), UIImage::Format::png, 37, 21},
        {"webpLossy", webpFixture(37, 21, opaqueRamps, WebpKind::lossy), UIImage::Format::webp, 37, 21},
        {"webpLossless", webpFixture(37, 21, ramps, WebpKind::lossless), UIImage::Format::webp, 37, 21},
    };
}

TEST(UIImageTest, EachFormatDecodesAtFullSize) {
    for (const FormatCase& c : eachFormat()) {
        SCOPED_TRACE(c.name);
        const auto image = UIImage::fromData(c.bytes);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->format(), c.format);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
        EXPECT_EQ(image->size(), (Size{double(c.width), double(c.height)}));
        const auto bitmap = image->decoded();
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->width, c.width);
        EXPECT_EQ(bitmap->height, c.height);
        EXPECT_EQ(bitmap->stride, c.width * 4);
        EXPECT_EQ(bitmap->pixels.size(), std::size_t(c.width * 4 * c.height));
    }
}

TEST(UIImageTest, LosslessFormatsKeepEveryPixel) {
    // Straight RGBA in, premultiplied words out: each word must be the source pixel
    // premultiplied, wherever it sits, whatever the layout of the file. libwebp
    // premultiplies with its own rounding, one step off at most.
    struct Case {
        std::string name;
        Data bytes;
        int tolerance;
    };
    const std::vector<Case> cases = {
        {"pngRGBA", pngFixture(37, 21, ramps), 0},
        {"pngInterlaced", pngFixture(37, 21, ramps, {.interlaced = true}), 0},
        {"webpLossless", webpFixture(37, 21, ramps, WebpKind::lossless), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bitmap = UIImage::fromData(c.bytes)->decoded();
        ASSERT_NE(bitmap, nullptr);
        int wrong = 0;
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 37; ++x) {
                const std::uint32_t got = bitmap->argbAt(x, y);
                const std::uint32_t want = premultipliedARGB(ramps(x, y));
                for (int shift = 0; shift < 32; shift += 8)
                    wrong += std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > c.tolerance;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(UIImageTest, ColoursSurviveARoundTrip) {
    const RGBA8 red{255, 0, 0, 255};
    const RGBA8 halfRed{255, 0, 0, 128};
    const RGBA8 gray{90, 90, 90, 255};
    struct Case {
        std::string name;
        Data bytes;
        std::uint32_t word;  // the premultiplied word every pixel must hold
        int tolerance;       // per channel, for lossy formats
    };
    const auto fill = [](RGBA8 color) { return [color](int x, int y) { return solid(color, x, y); }; };
    const std::vector<Case> cases = {
        {"pngRed", *UIImage::pngData(Bitmap::generated(4, 4, fill(red))), 0xFFFF0000u, 0},
        // 255 * 128 / 255 = 128: the colour is premultiplied once, by its own alpha.
        {"pngHalfTransparentRed", *UIImage::pngData(Bitmap::generated(4, 4, fill(halfRed))), 0x80800000u, 0},
        {"pngPaletteHalfRed", pngFixture(4, 4, fill(halfRed), {.colorType = PNG_COLOR_TYPE_PALETTE}),
         0x80800000u, 0},
        {"pngGray16", pngFixture(4, 4, fill(gray), {.colorType = PNG_COLOR_TYPE_GRAY, .bitDepth = 16}),
         0xFF5A5A5Au, 0},
        {"webpLosslessHalfRed", webpFixture(4, 4, fill(halfRed), WebpKind::lossless), 0x80800000u, 0},
        {"jpegRed", *UIImage::jpegData(Bitmap::generated(16, 16, fill(red)), 0.9), 0xFFFF0000u, 3},
        {"jpegCMYKRed", jpegFixture(16, 16, fill(red), {.colors = JpegOptions::Colors::cmyk}), 0xFFFF0000u,
         3},
        {"webpLossyRed", webpFixture(16, 16, fill(red), WebpKind::lossy), 0xFFFF0000u, 8},
        {"webpLossyGray", webpFixture(16, 16, fill(gray), WebpKind::lossy), 0xFF5A5A5Au, 3},
        {"webpLossyBlue", webpFixture(16, 16, fill({0, 0, 255, 255}), WebpKind::lossy), 0xFF0000FFu, 8},
        {"webpLossyHalfRed", webpFixture(16, 16, fill(halfRed), WebpKind::lossy), 0x80800000u, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = UIImage::fromData(c.bytes);
        ASSERT_NE(image, nullptr);
        const auto bitmap = image->decoded();
        ASSERT_NE(bitmap, nullptr);
        const RGBA8 expected = unpremultiplied(c.word);
        for (int y = 0; y < bitmap->height; ++y)
            for (int x = 0; x < bitmap->width; ++x) {
                if (c.tolerance == 0) {
                    ASSERT_EQ(bitmap->argbAt(x, y), c.word) << "at " << x << "," << y;
                } else {
                    ASSERT_LE(channelDistance(bitmap->pixel(x, y), expected), c.tolerance)
                        << "at " << x << "," << y;
                }
            }
    }
}

TEST(UIImageTest, BytesThatAreNoCompleteImageYieldNone) {
    const Data jpeg = jpegFixture(64, 64, opaqueRamps);
    const Data progressive = jpegFixture(64, 64, opaqueRamps, {.progressive = true});
    const Data png = pngFixture(64, 64, ramps);
    const Data webp = webpFixture(64, 64, opaqueRamps, WebpKind::lossy);
    const Data webpLossless = webpFixture(64, 64, ramps, WebpKind::lossless);

    // One flipped byte inside the compressed rows, and one in the CRC after them.
    std::vector<std::uint8_t> damagedRows(png.bytes(), png.bytes() + png.size());
    damagedRows[find(png, "IDAT") + 20] ^= 0x55;
    std::vector<std::uint8_t> badCRC(png.bytes(), png.bytes() + png.size());
    const std::size_t rows = find(png, "IDAT");
    const std::size_t rowsLength = std::size_t(badCRC[rows - 2]) << 8 | badCRC[rows - 1];
    badCRC[rows + 4 + rowsLength] ^= 0x01;
    // Entropy data overwritten with a restart marker the stream never declared.
    std::vector<std::uint8_t> badEntropy(jpeg.bytes(), jpeg.bytes() + jpeg.size());
    const std::size_t scan = find(jpeg, "\xFF\xDA");
    badEntropy[scan + 40] = 0xFF;
    badEntropy[scan + 41] = 0xD3;

    const std::vector<std::pair<std::string, Data>> cases = {
        {"zeroBytes", Data()},
        {"text", Data(std::string_view("not an image at all, just some words"))},
        {"jpegSignatureOnly", prefix(jpeg, 3)},
        {"jpegCutInHalf", prefix(jpeg, jpeg.size() / 2)},
        {"jpegWithoutEndMarker", prefix(jpeg, jpeg.size() - 2)},
        {"jpegProgressiveCutShort", prefix(progressive, progressive.size() * 3 / 4)},
        {"jpegBadEntropyData", Data(badEntropy)},
        {"pngSignatureOnly", prefix(png, 8)},
        {"pngCutInRows", prefix(png, find(png, "IDAT") + 40)},
        {"pngWithoutEndChunk", prefix(png, png.size() - 12)},
        {"pngDamagedRows", Data(damagedRows)},
        {"pngBadCRC", Data(badCRC)},
        {"webpHeaderOnly", prefix(webp, 12)},
        {"webpCutShort", prefix(webp, webp.size() - 10)},
        {"webpLosslessCutShort", prefix(webpLossless, webpLossless.size() / 2)},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_EQ(UIImage::fromData(bytes), nullptr) << name;
    }
}

// Headers of 60000 × 60000 pixels and more on small files, as a decompression bomb
// sends them. They must be refused from the header: a decoder that sized a buffer
// from them first would ask for gigabytes, which AddressSanitizer reports, and would
// take far longer than the bound here.
TEST(UIImageTest, OversizedHeadersAreRefusedBeforeDecoding) {
    const auto withJpegSize = [](int width, int height) {
        const Data jpeg = jpegFixture(8, 8, opaqueRamps);
        std::vector<std::uint8_t> bytes(jpeg.bytes(), jpeg.bytes() + jpeg.size());
        const std::size_t frame = find(jpeg, "\xFF\xC0");  // marker, length, precision, height, width
        bytes[frame + 5] = std::uint8_t(height >> 8), bytes[frame + 6] = std::uint8_t(height);
        bytes[frame + 7] = std::uint8_t(width >> 8), bytes[frame + 8] = std::uint8_t(width);
        return Data(bytes);
    };
    const auto withPngSize = [](std::uint32_t width, std::uint32_t height) {
        const Data png = pngFixture(8, 8, ramps);
        std::vector<std::uint8_t> bytes(png.bytes(), png.bytes() + png.size());
        // The header chunk's data follows the signature, its length and its type.
        const auto put = [&](std::size_t at, std::uint32_t value) {
            for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
        };
        put(16, width);
        put(20, height);
        put(29, pngCRC(bytes.data() + 12, 17));  // over "IHDR" and its 13 bytes
        return Data(bytes);
    };
    const auto withLosslessWebpSize = [](int width, int height) {
        const Data webp = webpFixture(8, 8, ramps, WebpKind::lossless);
        std::vector<std::uint8_t> bytes(webp.bytes(), webp.bytes() + webp.size());
        // After the signature byte 0x2F: 14 bits of width - 1, 14 of height - 1, then
        // the alpha and version bits, which are kept.
        const std::size_t at = find(webp, "VP8L") + 9;
        std::uint32_t bits = std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                             std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
        bits = (bits & 0xF0000000u) | std::uint32_t(width - 1) | std::uint32_t(height - 1) << 14;
        for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(bits >> (8 * i));
        return Data(bytes);
    };

    // Every file is cut short for its claimed size, so all yield none; the codec's own
    // reason tells a refusal for size from running out of data, and pins the limits
    // (ImageLimits allows 25 megapixels and sides up to 16384).
    using Validate = Expected<PixelSize> (*)(std::span<const std::uint8_t>);
    struct Case {
        std::string name;
        Data bytes;
        Validate validate;
        bool tooLarge;
    };
    const std::vector<Case> cases = {
        {"jpeg60000", withJpegSize(60000, 60000), JpegCodec::validate, true},
        {"jpegLongSide", withJpegSize(16385, 100), JpegCodec::validate, true},
        {"jpegOverPixelCount", withJpegSize(5001, 5000), JpegCodec::validate, true},
        {"jpegAtPixelCount", withJpegSize(5000, 5000), JpegCodec::validate, false},
        {"png60000", withPngSize(60000, 60000), PngCodec::validate, true},
        {"pngOverPixelCount", withPngSize(16384, 1526), PngCodec::validate, true},
        {"pngAtPixelCount", withPngSize(16384, 1525), PngCodec::validate, false},
        // The 260 KB PNG of zeros a host app can leave: refused by its header.
        {"pngStripOfZeros", withPngSize(16384, 4096), PngCodec::validate, true},
        {"pngLargestHeader", withPngSize(0x7FFFFFFF, 0x7FFFFFFF), PngCodec::validate, true},
        {"webpLossless16384", withLosslessWebpSize(16384, 16384), WebpCodec::validate, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(UIImage::fromData(c.bytes), nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        const Expected<PixelSize> checked = c.validate(c.bytes.span());
        ASSERT_FALSE(checked);
        const std::string& reason = checked.error().message;
        EXPECT_EQ(reason.find("too large") != std::string::npos, c.tooLarge) << reason;
    }
}

// Layouts whose decoders hold the whole image are refused past ImageLimits'
// wholeImageBudget (6 MiB), just over it, and taken at or under it; the same sizes in
// layouts that decode a few rows at a time are taken.
TEST(UIImageTest, WholeImageLayoutsAreRefusedPastTheirBudget) {
    const auto flat = [](int, int) { return RGBA8{40, 90, 120, 255}; };
    const auto translucent = [](int, int) { return RGBA8{40, 90, 120, 200}; };
    struct Case {
        std::string name;
        Data bytes;
        bool accepted;
    };
    // A 4:2:0 JPEG holds 768 bytes of coefficients per 16 × 16 block: 128 × 64 blocks
    // are the budget to the byte. Gray holds 128 bytes per 8 × 8 block.
    const std::vector<Case> cases = {
        {"progressive 4:2:0 of 1400", jpegFixture(1400, 1400, flat, {.progressive = true}), true},
        {"progressive 4:2:0 at the budget", jpegFixture(2048, 1024, flat, {.progressive = true}), true},
        {"progressive 4:2:0 just over", jpegFixture(2048, 1040, flat, {.progressive = true}), false},
        {"progressive gray at the budget",
         jpegFixture(2048, 1536, flat, {.colors = JpegOptions::Colors::gray, .progressive = true}), true},
        {"progressive gray just over",
         jpegFixture(2048, 1544, flat, {.colors = JpegOptions::Colors::gray, .progressive = true}), false},
        {"baseline 4:2:0 of the size refused as progressive", jpegFixture(2048, 1040, flat), true},
        // 4 bytes a pixel and the file's own bytes.
        {"lossless webp under", webpFixture(2048, 700, flat, WebpKind::lossless), true},
        {"lossless webp over by its file", webpFixture(2048, 768, flat, WebpKind::lossless), false},
        // 2 bytes a pixel of alpha.
        {"lossy webp with alpha at the budget", webpFixture(2048, 1536, translucent, WebpKind::lossy), true},
        {"lossy webp with alpha just over", webpFixture(2048, 1537, translucent, WebpKind::lossy), false},
        {"opaque lossy webp of the size refused with alpha", webpFixture(2048, 1537, flat, WebpKind::lossy),
         true},
        // Interlaced passes go straight into the drawn-size output, so no size of the
        // image costs more than another.
        {"interlaced png of the largest size refused", pngFixture(2048, 1544, flat, {.interlaced = true}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Expected<std::shared_ptr<const UIImage>> image =
            UIImage::fromSource(ImageSource::viewing(c.bytes.span()));
        EXPECT_EQ(bool(image), c.accepted) << (image ? "" : image.error().message);
        if (!image) {
            EXPECT_NE(image.error().message.find("memory budget"), std::string::npos)
                << image.error().message;
        } else {
            EXPECT_NE((*image)->decoded(100, 100), nullptr);
        }
    }
}

TEST(UIImageTest, ScaledDecodeCoversTheTargetWithoutExceedingTheImage) {
    const std::vector<std::pair<std::string, Data>> files = {
        {"jpeg", jpegFixture(800, 600, opaqueRamps)},
        {"png", pngFixture(800, 600, ramps)},
        {"pngInterlaced", pngFixture(800, 600, ramps, {.interlaced = true})},
        {"webp", webpFixture(800, 600, opaqueRamps, WebpKind::lossy)},
    };
    const std::vector<PixelSize> targets = {{0, 0},   {1, 1},     {100, 75},   {101, 75}, {100, 300},
                                            {799, 1}, {800, 600}, {3000, 100}, {-5, 20}};
    for (const auto& [name, bytes] : files) {
        const auto image = UIImage::fromData(bytes);
        ASSERT_NE(image, nullptr) << name;
        for (const PixelSize target : targets) {
            SCOPED_TRACE(name + " for " + std::to_string(target.width) + "x" + std::to_string(target.height));
            const auto bitmap = image->decoded(target.width, target.height);
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ((PixelSize{bitmap->width, bitmap->height}),
                      image->decodedSize(target.width, target.height));
            EXPECT_GE(bitmap->width, std::min(target.width, 800));
            EXPECT_GE(bitmap->height, std::min(target.height, 600));
            EXPECT_LE(bitmap->width, 800);
            EXPECT_LE(bitmap->height, 600);
        }
    }
}

TEST(UIImageTest, ScaledDecodePicksTheSmallestCheapSize) {
    const auto jpeg = UIImage::fromData(jpegFixture(800, 600, opaqueRamps));
    const auto png = UIImage::fromData(pngFixture(800, 600, ramps));
    struct Case {
        const UIImage* image;
        PixelSize target;
        PixelSize expected;
    };
    const std::vector<Case> cases = {
        // JPEG decodes at eighths of the full size.
        {jpeg.get(), {100, 75}, {100, 75}},
        {jpeg.get(), {101, 75}, {200, 150}},
        {jpeg.get(), {100, 450}, {600, 450}},
        {jpeg.get(), {701, 10}, {800, 600}},
        // PNG shrinks to any size, keeping the aspect ratio and rounding up.
        {png.get(), {101, 75}, {101, 76}},
        {png.get(), {10, 300}, {400, 300}},
        {png.get(), {799, 1}, {799, 600}},
    };
    for (const Case& c : cases) {
        const auto bitmap = c.image->decoded(c.target.width, c.target.height);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ((PixelSize{bitmap->width, bitmap->height}), c.expected)
            << c.target.width << "x" << c.target.height;
    }
}

TEST(UIImageTest, ShrinkingAveragesPremultipliedPixels) {
    // Columns alternate opaque white and fully transparent: each output pixel averages
    // an even number of both, so it is white at half alpha, never a colour bleeding
    // from the invisible pixels.
    const auto stripes = [](int x, int) { return x % 2 ? RGBA8{255, 255, 255, 255} : RGBA8{255, 0, 0, 0}; };
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "sequential");
        const auto image = UIImage::fromData(pngFixture(64, 32, stripes, {.interlaced = interlaced}));
        ASSERT_NE(image, nullptr);
        const auto bitmap = image->decoded(8, 4);
        ASSERT_NE(bitmap, nullptr);
        ASSERT_EQ((PixelSize{bitmap->width, bitmap->height}), (PixelSize{8, 4}));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(bitmap->argbAt(x, y), 0x80808080u) << x << "," << y;
    }
}

TEST(UIImageTest, InterlacedAndSequentialPngShrinkAlike) {
    // Adam7 passes deliver pixels out of order; the averages must not depend on it
    // beyond the one level that merging each pass's average into 8-bit pixels may cost.
    const auto sequential = UIImage::fromData(pngFixture(91, 53, ramps));
    const auto interlaced = UIImage::fromData(pngFixture(91, 53, ramps, {.interlaced = true}));
    for (const PixelSize target : std::vector<PixelSize>{{30, 1}, {13, 8}, {1, 1}, {91, 53}}) {
        SCOPED_TRACE(std::to_string(target.width) + "x" + std::to_string(target.height));
        const auto a = sequential->decoded(target.width, target.height);
        const auto b = interlaced->decoded(target.width, target.height);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ((PixelSize{a->width, a->height}), (PixelSize{b->width, b->height}));
        int largest = 0;
        for (int y = 0; y < a->height; ++y)
            for (int x = 0; x < a->width; ++x)
                for (int shift = 0; shift < 32; shift += 8)
                    largest = std::max(largest, std::abs(int(a->argbAt(x, y) >> shift & 0xFF) -
                                                         int(b->argbAt(x, y) >> shift & 0xFF)));
        EXPECT_LE(largest, (target == PixelSize{91, 53} ? 0 : 1));
    }
}

TEST(UIImageTest, RepeatedDecodesShareTheLastBitmap) {
    const auto image = UIImage::fromData(jpegFixture(320, 240, opaqueRamps));
    const auto first = image->decoded(80, 60);
    EXPECT_EQ(image->decoded(80, 60), first);
    // Another target that comes to the same size is the same decode too.
    EXPECT_EQ(image->decoded(79, 60), first);
    const auto other = image->decoded(160, 120);
    EXPECT_NE(other, first);
    EXPECT_EQ(first->width, 80);  // a bitmap handed out stays valid after the cache moves on

    // Concurrent renders of one entry all get a whole bitmap of the size they asked for.
    std::vector<std::thread> threads;
    std::vector<std::shared_ptr<const Bitmap>> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(
            [&, i] { results[std::size_t(i)] = image->decoded(i % 2 ? 40 : 320, i % 2 ? 30 : 240); });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < 8; ++i) {
        ASSERT_NE(results[std::size_t(i)], nullptr);
        EXPECT_EQ(results[std::size_t(i)]->width, i % 2 ? 40 : 320);
    }
}

TEST(UIImageTest, AResizedDecodeIsMadeOnceAndKeptInPlaceOfTheLargerDecode) {
    const auto image = UIImage::fromData(jpegFixture(320, 240, opaqueRamps));
    int resizes = 0;
    const UIImage::Resize resize = [&](UIImage::RowReader& rows, PixelSize size) {
        ++resizes;
        // The rows of the cheap decode that covers 150 x 100, read one by one.
        EXPECT_EQ(rows.size(), (PixelSize{160, 120}));
        std::vector<std::uint8_t> row(160 * 4);
        int read = 0;
        while (rows.read(row.data())) ++read;
        EXPECT_EQ(read, 120);
        return std::make_shared<const Bitmap>(Bitmap::blank(size.width, size.height));
    };
    const auto first = image->decoded(150, 100, resize);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 150);
    EXPECT_EQ(first->height, 100);
    EXPECT_EQ(image->decoded(150, 100, resize), first);
    EXPECT_EQ(resizes, 1);
    // The larger decode it came from is not kept: asked for, it is decoded afresh.
    const auto decode = image->decoded(150, 100);
    EXPECT_EQ(decode->width, 160);
    EXPECT_EQ(image->decoded(150, 100, resize), first);

    // A decode of the target's size, or smaller than it (an image drawn larger than it
    // is), is taken as it is.
    EXPECT_EQ(image->decoded(160, 120, resize), image->decoded(160, 120));
    EXPECT_EQ(image->decoded(640, 480, resize)->width, 320);
    EXPECT_EQ(resizes, 1);
    // A resize that gives nothing, or another size, gives no pixels.
    EXPECT_EQ(image->decoded(70, 50,
                             [](UIImage::RowReader&, PixelSize) { return std::shared_ptr<const Bitmap>(); }),
              nullptr);
    EXPECT_EQ(image->decoded(70, 50,
                             [](UIImage::RowReader&, PixelSize) {
                                 return std::make_shared<const Bitmap>(Bitmap::blank(71, 50));
                             }),
              nullptr);
}

TEST(UIImageTest, EncodersRefuseInconsistentBitmaps) {
    Bitmap shortPixels = Bitmap::blank(4, 4);
    shortPixels.pixels.resize(20);
    Bitmap narrowStride = Bitmap::blank(4, 4);
    narrowStride.stride = 8;
    for (const Bitmap& bitmap : {Bitmap{}, shortPixels, narrowStride}) {
        EXPECT_FALSE(UIImage::jpegData(bitmap, 0.8));
        EXPECT_FALSE(UIImage::pngData(bitmap));
    }
}

TEST(UIImageTest, JpegQualityTradesSizeForFidelity) {
    const Bitmap bitmap = Bitmap::generated(96, 96, opaqueRamps);
    const auto low = UIImage::jpegData(bitmap, 0.2);
    const auto high = UIImage::jpegData(bitmap, 1.0);
    ASSERT_TRUE(low);
    ASSERT_TRUE(high);
    EXPECT_LT(low->size(), high->size());
    // Out-of-range qualities are clamped, not refused.
    EXPECT_TRUE(UIImage::jpegData(bitmap, -1));
    EXPECT_TRUE(UIImage::jpegData(bitmap, 7));
}

}  // namespace

namespace {

// Every row a reader hands out, stacked into one bitmap.
Bitmap readAll(UIImage::RowReader& reader) {
    Bitmap bitmap = Bitmap::blank(reader.size().width, reader.size().height);
    for (int y = 0; y < bitmap.height; ++y) {
        EXPECT_EQ(reader.nextRow(), y);
        EXPECT_TRUE(reader.read(bitmap.rowBytes(y))) << "row " << y;
    }
    std::vector<std::uint8_t> spare(std::size_t(bitmap.width) * 4);
    EXPECT_FALSE(reader.read(spare.data()));
    return bitmap;
}

}  // namespace

TEST(UIImageTest, RowReadersYieldTheRowsOfTheWholeDecode) {
    struct Case {
        const char* name;
        Data bytes;
        PixelSize target;
    };
    const std::vector<Case> cases = {
        {"jpeg at 3/8", jpegFixture(160, 96, opaqueRamps), {50, 30}},
        {"progressive jpeg at full size", jpegFixture(37, 23, opaqueRamps, {.progressive = true}), {37, 23}},
        {"cmyk jpeg", jpegFixture(40, 24, opaqueRamps, {.colors = JpegOptions::Colors::cmyk}), {10, 6}},
        {"png", pngFixture(31, 17, ramps), {31, 17}},
        {"png shrunk", pngFixture(93, 51, ramps), {31, 17}},
        {"16-bit png shrunk",
         pngFixture(93, 51, opaqueRamps, {.colorType = PNG_COLOR_TYPE_RGB, .bitDepth = 16}),
         {40, 20}},
        {"interlaced png, decoded whole", pngFixture(93, 51, ramps, {.interlaced = true}), {31, 17}},
        {"webp, decoded whole", webpFixture(64, 48, opaqueRamps, WebpKind::lossy), {32, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading first leaves nothing kept, so the whole decode after it is made afresh.
        const auto streamed = UIImage::fromData(c.bytes);
        ASSERT_NE(streamed, nullptr);
        const auto reader = streamed->rows(c.target.width, c.target.height);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->size(), streamed->decodedSize(c.target.width, c.target.height));
        const Bitmap rows = readAll(*reader);
        const auto whole = streamed->decoded(c.target.width, c.target.height);
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(rows, *whole);

        // With the decode kept, a reader copies from it, and another size streams again.
        const auto fromKept = streamed->rows(c.target.width, c.target.height);
        ASSERT_NE(fromKept, nullptr);
        EXPECT_EQ(readAll(*fromKept), *whole);
    }
}
