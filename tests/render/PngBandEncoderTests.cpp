#include "platform/render/PngBandEncoder.h"

#include "platform/render/BandWorkers.h"
#include "tests/support/PngReadBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

struct Premultiplied {
    std::uint8_t red, green, blue, alpha;
};

// A frame of premultiplied ARGB32 words as cairo lays them out, with a stride wider
// than the rows, as cairo's may be.
struct Frame {
    int width;
    int height;
    int stride;
    std::vector<std::uint8_t> bytes;

    Frame(int width, int height, const std::function<Premultiplied(int, int)>& pixel)
        : width(width), height(height), stride(width * 4 + 8), bytes(std::size_t(stride) * height, 0xEE) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Premultiplied p = pixel(x, y);
                const std::uint32_t word = std::uint32_t(p.alpha) << 24 | std::uint32_t(p.red) << 16 |
                                           std::uint32_t(p.green) << 8 | p.blue;
                std::memcpy(&bytes[std::size_t(y) * stride + std::size_t(x) * 4], &word, 4);
            }
    }

    // Straight RGBA, rounded to the nearest value, as the PNG should hold it.
    std::vector<std::uint8_t> straight() const {
        std::vector<std::uint8_t> out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint32_t word;
                std::memcpy(&word, &bytes[std::size_t(y) * stride + std::size_t(x) * 4], 4);
                const unsigned alpha = word >> 24;
                const auto channel = [&](unsigned value) {
                    return alpha == 0 ? 0u : std::min(255u, (value * 255 + alpha / 2) / alpha);
                };
                out.insert(out.end(), {std::uint8_t(channel((word >> 16) & 0xFF)),
                                       std::uint8_t(channel((word >> 8) & 0xFF)),
                                       std::uint8_t(channel(word & 0xFF)), std::uint8_t(alpha)});
            }
        return out;
    }
};

// Encodes with the encoder's own choice of workers, or with those given when any.
Expected<Data> encode(const Frame& frame, const std::vector<int>& bands,
                      std::optional<BandWorkers*> workers = std::nullopt) {
    PngBandEncoder encoder = workers ? PngBandEncoder(frame.width, frame.height, *workers)
                                     : PngBandEncoder(frame.width, frame.height);
    int top = 0;
    for (int rows : bands) {
        if (!encoder.addRows(frame.bytes.data() + std::size_t(top) * frame.stride, frame.stride, rows)) break;
        top += rows;
    }
    return encoder.finish();
}

// Encodes band by band in the background, as a frame's bands are drawn while the one
// before is encoded: each band is written into one of two buffers in turn, over the
// band before last, which the encoder must be done with by then.
Expected<Data> encodeInBackground(const Frame& frame, const std::vector<int>& bands, BandWorkers* workers) {
    PngBandEncoder encoder(frame.width, frame.height, workers);
    std::vector<std::uint8_t> buffers[2];
    int top = 0;
    for (std::size_t band = 0; band < bands.size(); ++band) {
        std::vector<std::uint8_t>& buffer = buffers[band % 2];
        const std::size_t size = std::size_t(bands[band]) * std::size_t(frame.stride);
        buffer.assign(size, 0x5A);
        std::memcpy(buffer.data(), frame.bytes.data() + std::size_t(top) * std::size_t(frame.stride), size);
        if (!encoder.addRowsInBackground(buffer.data(), frame.stride, bands[band])) break;
        top += bands[band];
    }
    Expected<Data> png = encoder.finish();
    // Drawn over once the frame is done.
    for (std::vector<std::uint8_t>& buffer : buffers) std::fill(buffer.begin(), buffer.end(), 0xA5);
    return png;
}

// The PNG read back by libdeflate and libpng as straight RGBA; a message on failure.
std::string readBack(const Data& png, int width, int height, std::vector<std::uint8_t>& pixels) {
    Expected<ReadBackPNG> read = readBackPNG(png);
    if (!read) return read.error().message;
    if (read->width != width || read->height != height)
        return "the PNG is " + std::to_string(read->width) + " x " + std::to_string(read->height);
    pixels = std::move(read->rgba);
    return {};
}

void expectReadsBack(const Frame& frame, const std::vector<int>& bands, const std::string& name) {
    SCOPED_TRACE(name);
    const Expected<Data> png = encode(frame, bands);
    ASSERT_TRUE(png.hasValue()) << png.error().message;
    std::vector<std::uint8_t> pixels;
    const std::string problem = readBack(*png, frame.width, frame.height, pixels);
    ASSERT_EQ(problem, "");
    const std::vector<std::uint8_t> expected = frame.straight();
    ASSERT_EQ(pixels.size(), expected.size());
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i] != expected[i]) {
            const std::size_t pixel = i / 4;
            FAIL() << "pixel (" << pixel % frame.width << ", " << pixel / frame.width << ") channel " << i % 4
                   << " reads " << int(pixels[i]) << ", not " << int(expected[i]);
        }
}

TEST(PngBandEncoder, EveryAlphaAndPremultipliedValueReadsBackStraight) {
    // Column x has alpha x; down the rows every value the alpha allows comes by.
    const Frame frame(256, 64, [](int x, int y) {
        const int alpha = x;
        const auto value = [&](int salt) { return std::uint8_t((y * 37 + x * 11 + salt) % (alpha + 1)); };
        return Premultiplied{value(0), value(101), value(203), std::uint8_t(alpha)};
    });
    expectReadsBack(frame, {64}, "every alpha");
}

TEST(PngBandEncoder, FramesOfEveryShapeReadBackEqual) {
    std::minstd_rand random(12);
    std::vector<std::uint8_t> noise(1 << 20);
    for (std::uint8_t& byte : noise) byte = std::uint8_t(random());
    const auto noisy = [&](int x, int y) {
        const std::uint8_t* n = &noise[(std::size_t(y) * 1031 + std::size_t(x) * 4) % (noise.size() - 4)];
        const std::uint8_t alpha = n[3] | 0x80;
        return Premultiplied{std::uint8_t(n[0] % (alpha + 1)), std::uint8_t(n[1] % (alpha + 1)),
                             std::uint8_t(n[2] % (alpha + 1)), alpha};
    };
    const auto flat = [](int, int) { return Premultiplied{240, 236, 226, 255}; };
    // A flat frame with a small mark that changes from row to row, so unchanged
    // stretches sit beside changed ones, both at the row's start and inside it.
    const auto marked = [](int x, int y) {
        if (x >= 5 + y % 7 && x < 9 + y % 7) return Premultiplied{std::uint8_t(y * 9), 20, 30, 255};
        if (x % 13 == 0 && y % 3 == 0) return Premultiplied{0, 0, 0, 0};
        return Premultiplied{40, 50, 60, 255};
    };

    struct Case {
        std::string name;
        int width, height;
        std::function<Premultiplied(int, int)> pixel;
        std::vector<int> bands;
    };
    const std::vector<Case> cases = {
        {"one pixel", 1, 1, flat, {1}},
        {"rows narrower than a group of four pixels", 3, 9, marked, {4, 5}},
        {"five-pixel rows", 5, 12, noisy, {12}},
        {"seventeen-pixel rows in uneven bands", 17, 40, marked, {1, 7, 32}},
        // 1014 × 4 bytes, 130 rows: runs far longer than one match, blocks past 64 KiB.
        {"a flat frame in two bands", 1014, 130, flat, {128, 2}},
        {"a marked frame in bands of 128", 1014, 300, marked, {128, 128, 44}},
        // Many small pieces in one stream.
        {"a marked frame in many small bands", 301, 300, marked, std::vector<int>(30, 10)},
        // Noise does not shrink: its blocks are stored.
        {"noise", 300, 200, noisy, {128, 72}},
        {"noise beside flat",
         400,
         80,
         [&](int x, int y) { return x < 200 ? noisy(x, y) : flat(x, y); },
         {80}},
    };
    for (const Case& test : cases)
        expectReadsBack(Frame(test.width, test.height, test.pixel), test.bands, test.name);
}

// A band's groups of rows shared out to workers make the very bytes one thread makes,
// whatever the count of groups in a band and however the bands follow one another, and
// so do bands encoded in the background while the next is drawn.
TEST(PngBandEncoder, SharedBandsMakeTheBytesOfOneThread) {
    BandWorkers workers(3);
    const auto photo = [](int x, int y) {
        // Grain over a gradient, as a cover gives: few runs, every byte changes.
        const unsigned grain = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u) >> 27;
        return Premultiplied{std::uint8_t(x / 5 + grain), std::uint8_t(y / 3 + grain),
                             std::uint8_t(90 + grain), 255};
    };
    const auto widget = [&](int x, int y) {
        // A flat card with a transparent corner and a photo in its middle.
        if (x + y < 12) return Premultiplied{0, 0, 0, 0};
        if (x > 20 && x < 400 && y > 30 && y < 250) return photo(x, y);
        return Premultiplied{250, 248, 242, 255};
    };
    struct Case {
        std::string name;
        int width, height;
        std::vector<int> bands;
    };
    // At 1014 pixels a group is 16 rows (64 KiB filtered), so a band of 128 rows is
    // eight groups; at 300 pixels it is 54 rows.
    const std::vector<Case> cases = {
        {"bands of one group each, never shared", 1014, 48, {16, 16, 16}},
        {"two groups, the second of one row", 1014, 17, {17}},
        {"eight groups a band, as the large widget's", 1014, 300, {128, 128, 44}},
        {"a shared band, then bands of one group, then shared again", 300, 260, {128, 1, 7, 124}},
        {"groups fewer than the lanes and more", 300, 400, {110, 290}},
        {"rows wider than a block: a group a row", 16500, 5, {3, 2}},
    };
    for (const Case& test : cases) {
        const Frame frame(test.width, test.height, widget);
        SCOPED_TRACE(test.name);
        const Expected<Data> alone = encode(frame, test.bands, nullptr);
        const Expected<Data> shared = encode(frame, test.bands, &workers);
        const Expected<Data> background = encodeInBackground(frame, test.bands, &workers);
        ASSERT_TRUE(alone.hasValue() && shared.hasValue() && background.hasValue());
        EXPECT_TRUE(*alone == *shared) << alone->size() << " bytes alone, " << shared->size() << " shared";
        EXPECT_TRUE(*alone == *background)
            << alone->size() << " bytes alone, " << background->size() << " in the background";
        expectReadsBack(frame, test.bands, test.name);
    }

    // The frames that take the process's workers of themselves: from 3 MiB of pixels.
    EXPECT_FALSE(PngBandEncoder::sharesWork(1024, 767));
    EXPECT_TRUE(PngBandEncoder::sharesWork(1024, 768));
    for (const int height : {767, 768}) {
        const Frame frame(1024, height, widget);
        const std::vector<int> bands = {128, 128, 128, 128, 128, height - 640};
        const Expected<Data> alone = encode(frame, bands, nullptr);
        const Expected<Data> chosen = encode(frame, bands);
        ASSERT_TRUE(alone.hasValue() && chosen.hasValue());
        EXPECT_TRUE(*alone == *chosen) << "1024 x " << height;
        expectReadsBack(frame, bands, "1024 x " + std::to_string(height));
    }
}

TEST(PngBandEncoder, RefusesRowsBeyondTheFrameAndAFrameMissingRows) {
    const Frame frame(8, 4, [](int, int) { return Premultiplied{1, 2, 3, 255}; });
    PngBandEncoder tooMany(8, 2);
    EXPECT_FALSE(tooMany.addRows(frame.bytes.data(), frame.stride, 3));
    EXPECT_FALSE(tooMany.finish().hasValue());

    PngBandEncoder missing(8, 4);
    EXPECT_TRUE(missing.addRows(frame.bytes.data(), frame.stride, 3));
    const Expected<Data> png = missing.finish();
    ASSERT_FALSE(png.hasValue());
    EXPECT_NE(png.error().message.find("missing rows"), std::string::npos);
}

}  // namespace

// A surface drawn again with a few rows changed, as a clock tick redraws its bar and its
// time: encoded with the last frame's history, libpng and libdeflate read the PNG back as
// the new pixels wherever the change falls among the groups of rows, whatever runs of
// rows each call brings (the groups are counted from the frame's top), and when the rows
// around the change are kept rather than given again; frames of the same pixels make the
// same bytes.
TEST(PngBandEncoder, AFrameEncodedWithTheLastOnesHistoryReadsBackAsItsPixels) {
    // 600 pixels a row: 13 rows to a group of 32 KiB with a history.
    constexpr int width = 600, height = 300;
    const auto card = [](int x, int y) {
        if (x + y < 12) return Premultiplied{0, 0, 0, 0};
        return Premultiplied{std::uint8_t(200 + (x * 7 + y) % 50), 248, 242, 255};
    };
    // The card with rows [first, last) changed.
    const auto changed = [&](int first, int last, std::uint8_t shade) {
        return [=](int x, int y) {
            if (y >= first && y < last && x > 100 && x < 300) return Premultiplied{shade, 40, 90, 255};
            return card(x, y);
        };
    };
    struct Case {
        const char* name;
        std::function<Premultiplied(int, int)> next;
        int first, last;  // the rows that changed
    };
    const std::vector<Case> cases = {
        {"nothing changed", card, 0, 0},
        {"the first row", changed(0, 1, 7), 0, 1},
        {"the last row of a group (the next group's row above)", changed(12, 13, 9), 12, 13},
        {"the first row of a group", changed(13, 14, 9), 13, 14},
        {"across a band edge", changed(120, 140, 11), 120, 140},
        {"the last row", changed(299, 300, 13), 299, 300},
        {"every row",
         [](int x, int y) {
             return Premultiplied{std::uint8_t(x + y), 1, 2, 255};
         },
         0, height},
    };
    // Rows given as runs of these lengths, or kept where a run is negative.
    const auto encodeWith = [&](PngFrameHistory& history, const Frame& frame, const std::vector<int>& runs) {
        PngBandEncoder encoder(frame.width, frame.height, history);
        int top = 0;
        for (int run : runs) {
            if (run < 0) {
                EXPECT_TRUE(encoder.keepsLastFrame());
                EXPECT_TRUE(encoder.addKeptRows(-run));
            } else {
                EXPECT_TRUE(
                    encoder.addRows(frame.bytes.data() + std::size_t(top) * frame.stride, frame.stride, run));
            }
            top += std::abs(run);
        }
        return encoder.finish();
    };
    const auto expectPixels = [&](const Expected<Data>& png, const Frame& frame) {
        ASSERT_TRUE(png.hasValue()) << png.error().message;
        std::vector<std::uint8_t> pixels;
        ASSERT_EQ(readBack(*png, width, height, pixels), "");
        EXPECT_TRUE(pixels == frame.straight());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngFrameHistory history;
        const Frame last(width, height, card), next(width, height, c.next);
        const Expected<Data> lastPng = encodeWith(history, last, {128, 128, 44});
        ASSERT_TRUE(lastPng.hasValue());
        EXPECT_EQ(history.reusedGroups(), 0);
        const Expected<Data> nextPng = encodeWith(history, next, {7, 121, 1, 171});
        expectPixels(nextPng, next);
        EXPECT_EQ(history.reusedGroups() > 0, c.first > 0 || c.last < height);
        EXPECT_EQ(history.reusedGroups() == history.groups(), c.first == c.last);
        // Only the groups the change reaches, and the one below it, are encoded again.
        if (c.first < c.last) {
            const int reaches = (c.last - 1) / 13 - c.first / 13 + 1 + (c.last % 13 == 0 && c.last < height);
            EXPECT_EQ(history.groups() - history.reusedGroups(), reaches);
        }

        // A third frame equal to the second, its rows kept, takes every group from it, and
        // its bytes are the second's: they follow from the pixels alone.
        const Expected<Data> again = encodeWith(history, next, {-10, -290});
        expectPixels(again, next);
        EXPECT_EQ(history.reusedGroups(), history.groups());
        EXPECT_TRUE(again.hasValue() && nextPng.hasValue() && *again == *nextPng);

        // Back to the first frame, only the changed rows given and the rest kept, as a
        // frame drawn only where it changed is encoded.
        std::vector<int> runs;
        if (c.first > 0) runs.push_back(-c.first);
        if (c.last > c.first) runs.push_back(c.last - c.first);
        if (c.last < height) runs.push_back(-(height - c.last));
        if (c.first < c.last) {
            const Expected<Data> back = encodeWith(history, last, runs);
            expectPixels(back, last);
            EXPECT_TRUE(back.hasValue() && *back == *lastPng);
        }
    }

    // A frame of another size starts the history afresh.
    PngFrameHistory history;
    for (const auto& [w, h] : {std::pair{width, height}, std::pair{width, height - 1}}) {
        const Frame frame(w, h, card);
        PngBandEncoder encoder(w, h, history);
        ASSERT_TRUE(encoder.addRows(frame.bytes.data(), frame.stride, h));
        const Expected<Data> png = encoder.finish();
        ASSERT_TRUE(png.hasValue());
        std::vector<std::uint8_t> pixels;
        EXPECT_EQ(readBack(*png, w, h, pixels), "");
        EXPECT_EQ(history.reusedGroups(), 0);
    }
}
