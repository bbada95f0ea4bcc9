/*
 * Holds decodeRgbaPng against decodePngWithCairo: where the first gives a surface, its pixels must
 * equal cairo's byte for byte, and for other input it must give null. The pictures come from the
 * golden images, from surfaces that cairo writes to memory, and from a PNG assembled here chunk by
 * chunk so that its row filters are known. Both decoders hand over surfaces that the tests
 * destroy.
 */
#include "platform/host/desktop/PngPixels.h"

#include "platform/foundation/URL.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

Data fileBytes(const std::string& path) {
    Expected<Data> data = Data::contentsOf(URL::fileURL(path), 64 << 20);
    EXPECT_TRUE(data) << path;
    return data ? *data : Data();
}

// cairo delivers the PNG in pieces, so the callback appends each to the vector that the closure
// pointer carries. The lambda captures nothing because cairo takes a plain function pointer.
Data written(cairo_surface_t* surface) {
    std::vector<std::uint8_t> bytes;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) -> cairo_status_t {
            auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    return Data(std::move(bytes));
}

// Every pixel as cairo's own reader gives it.
void expectSamePixels(cairo_surface_t* quick, cairo_surface_t* reference) {
    ASSERT_NE(quick, nullptr);
    ASSERT_NE(reference, nullptr);
    ASSERT_EQ(cairo_surface_status(reference), CAIRO_STATUS_SUCCESS);
    const int width = cairo_image_surface_get_width(reference),
              height = cairo_image_surface_get_height(reference);
    ASSERT_EQ(cairo_image_surface_get_width(quick), width);
    ASSERT_EQ(cairo_image_surface_get_height(quick), height);
    ASSERT_EQ(cairo_image_surface_get_format(quick), CAIRO_FORMAT_ARGB32);
    // Only the width * 4 bytes of pixels in a row are compared. Each surface is stepped by its own
    // stride, as padding after the pixels may differ.
    for (int y = 0; y < height; ++y)
        ASSERT_EQ(std::memcmp(
                      cairo_image_surface_get_data(quick) + y * cairo_image_surface_get_stride(quick),
                      cairo_image_surface_get_data(reference) + y * cairo_image_surface_get_stride(reference),
                      std::size_t(width) * 4),
                  0)
            << "row " << y;
}

// A PNG whose rows take the five filters in turn, each row filtered from pixels with
// every alpha and colour.
Data everyFilter() {
    // Fifteen rows take each of the five filters three times. Both sizes must stay below 256,
    // since the header below gives them a single byte each.
    constexpr int width = 23, height = 15;
    constexpr std::size_t rowBytes = width * 4;
    std::vector<std::uint8_t> raw(rowBytes * height), filtered;
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::uint8_t(i * 37 + (i / rowBytes) * 11);
    // Picks the neighbour closest to a + b - c, ties going to a, then b. With a 10, b 20 and c 12
    // the estimate is 18, the distances are 8, 2 and 6, and b is taken.
    const auto paeth = [](int a, int b, int c) {
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    for (int y = 0; y < height; ++y) {
        const std::uint8_t type = std::uint8_t(y % 5);
        // Every row opens with its filter type, so the filtered data is 15 * (1 + 92) = 1395
        // bytes.
        filtered.push_back(type);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // The left neighbour is the same channel one pixel back, hence 4 bytes. Neighbours
            // outside the picture count as 0. All are taken from the raw bytes, because a decoder
            // has already restored those when it reaches this one.
            const int x = raw[y * rowBytes + i], a = i >= 4 ? raw[y * rowBytes + i - 4] : 0;
            const int b = y > 0 ? raw[(y - 1) * rowBytes + i] : 0;
            const int c = y > 0 && i >= 4 ? raw[(y - 1) * rowBytes + i - 4] : 0;
            // The average is taken in int, so the sum keeps its ninth bit: 200 and 100 give 150.
            const int predicted = type == 0   ? 0
                                  : type == 1 ? a
                                  : type == 2 ? b
                                  : type == 3 ? (a + b) / 2
                                              : paeth(a, b, c);
            // The difference wraps modulo 256: 5 predicted as 9 is stored as 252, and adding 9
            // back gives 5 again.
            filtered.push_back(std::uint8_t(x - predicted));
        }
    }
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    std::vector<std::uint8_t> compressed(libdeflate_zlib_compress_bound(compressor, filtered.size()));
    // The buffer starts at the worst-case bound, then shrinks to the length the compressor
    // returns, so that no spare bytes end up in the IDAT chunk.
    compressed.resize(libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(),
                                               compressed.data(), compressed.size()));
    libdeflate_free_compressor(compressor);
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A chunk is its length, type, data and checksum, with both numbers written high byte first.
    // The length counts the data alone, while the checksum covers type and data.
    const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        const std::uint32_t length = std::uint32_t(data.size());
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(std::uint8_t(length >> shift));
        std::vector<std::uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        png.insert(png.end(), typed.begin(), typed.end());
        const std::uint32_t crc = std::uint32_t(libdeflate_crc32(0, typed.data(), typed.size()));
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(std::uint8_t(crc >> shift));
    };
    // After the two sizes come 8 bits a channel, colour type 6 (RGBA), and zeros for compression,
    // filter method and no interlacing.
    chunk("IHDR", {0, 0, 0, width, 0, 0, 0, height, 8, 6, 0, 0, 0});
    chunk("IDAT", compressed);
    chunk("IEND", {});
    return Data(std::move(png));
}

TEST(PngPixels, ReadsTheHostsPicturesAndAnyFilterAsCairoDoes) {
    // Pictures of our encoder, and a translucent one that libpng writes with filters of
    // every kind.
    std::vector<std::pair<std::string, Data>> pictures;
    for (const char* name : {"activity-lock-paused", "widget-medium-playing-light",
                             "widget-large-emoji-title", "activity-compact-trailing-playing"}) {
        const std::string path = std::string(TOVANA_SOURCE_DIR) + "/tests/golden/images/" + name + ".png";
        // An image that cannot be read is passed over here; the count below keeps the test from
        // passing with fewer than three.
        if (Data::contentsOf(URL::fileURL(path), 64 << 20)) pictures.emplace_back(name, fileBytes(path));
    }
    ASSERT_GE(pictures.size(), 3u);
    cairo_surface_t* drawn = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 301, 77);
    cairo_t* cr = cairo_create(drawn);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 301, 77);
    // Alpha runs from 0 through 0.55 to 1, so the comparison covers transparent, partly covered
    // and opaque pixels, where cairo's premultiplied colours differ from those stored in the PNG.
    cairo_pattern_add_color_stop_rgba(gradient, 0, 0.9, 0.2, 0.1, 0);
    cairo_pattern_add_color_stop_rgba(gradient, 0.5, 0.1, 0.7, 0.3, 0.55);
    cairo_pattern_add_color_stop_rgba(gradient, 1, 0.2, 0.3, 1, 1);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
    cairo_arc(cr, 150, 38, 30, 0, 6.3);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    pictures.emplace_back("translucent gradient", written(drawn));
    pictures.emplace_back("every filter", everyFilter());
    cairo_surface_destroy(drawn);

    for (const auto& [name, png] : pictures) {
        SCOPED_TRACE(name);
        cairo_surface_t* quick = decodeRgbaPng(png);
        cairo_surface_t* reference = decodePngWithCairo(png);
        expectSamePixels(quick, reference);
        // A failed assertion in expectSamePixels leaves only that function, so a null surface can
        // still arrive here.
        if (quick) cairo_surface_destroy(quick);
        cairo_surface_destroy(reference);
    }
}

// A null result is how decodeRgbaPng declines a picture. Most cases damage or alter one good file,
// so each differs from it in a single respect.
TEST(PngPixels, LeavesEveryOtherPictureToCairo) {
    const Data good =
        fileBytes(std::string(TOVANA_SOURCE_DIR) + "/tests/golden/images/activity-lock-paused.png");
    ASSERT_GT(good.size(), 100u);
    // Offsets count from the start of the file: 8 bytes of signature, then 4 of length and 4 of
    // type, put the header's data at 16. The width is at 16, the bit depth at 24, the colour type
    // at 25 and interlacing at 28.
    const auto changed = [&](std::size_t offset, std::uint8_t value) {
        std::vector<std::uint8_t> bytes(good.bytes(), good.bytes() + good.size());
        bytes[offset] = value;
        return Data(std::move(bytes));
    };
    const auto cut = [&](std::size_t size) {
        return Data(std::vector<std::uint8_t>(good.bytes(), good.bytes() + size));
    };
    cairo_surface_t* opaque = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 20, 10);
    // Signature and header chunk take 33 bytes, so a cut at 40 ends inside the next chunk's
    // opening. The last 12 bytes are the empty IEND chunk. Setting byte 16 to 0xff makes the width
    // at least 4278190080.
    const struct {
        const char* what;
        Data png;
    } cases[] = {
        {"nothing", Data()},
        {"not a PNG", Data(std::string_view("GIF89a and more bytes than a header holds, to be sure"))},
        {"cut after its header", cut(40)},
        {"cut in its pixels", cut(good.size() / 2)},
        {"without its end", cut(good.size() - 12)},
        {"16 bits a channel", changed(24, 16)},
        {"a palette", changed(25, 3)},
        {"interlaced", changed(28, 1)},
        {"wider than any surface", changed(16, 0xff)},
        {"RGB without alpha", written(opaque)},
    };
    cairo_surface_destroy(opaque);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cairo_surface_t* quick = decodeRgbaPng(c.png);
        // A non-fatal check, so a surface returned by mistake is still destroyed and the remaining
        // cases run.
        EXPECT_EQ(quick, nullptr);
        if (quick) cairo_surface_destroy(quick);
    }
}

}  // namespace
