/*
 * Moves images between PNG and a plain vector of pixel words, with cairo doing the decoding and
 * encoding, and samples the result. Both ways of reading end in fromSurface, which copies the
 * words out and releases the surface; writePNG encodes through pngData. Words stay premultiplied
 * throughout, and only pixel converts them to straight components.
 */
#include "TestImage.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace {

// Read position in a borrowed Data, which must outlive the decoding call.
struct PNGReader {
    const Data* data;
    std::size_t offset = 0;
};

cairo_status_t readFromData(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<PNGReader*>(closure);
    // Cairo asks for the PNG in successive pieces and needs each one whole. With 100 bytes of data
    // and 96 read, a request for 8 fails instead of copying the last 4.
    if (reader->offset + length > reader->data->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, reader->data->bytes() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t appendToBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Takes over the surface and destroys it on both paths. Cairo returns an error surface rather than
// null when decoding fails, so the status tells whether there are pixels to read.
Expected<TestImage> fromSurface(cairo_surface_t* surface) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        Error error{std::string("not a readable PNG: ") +
                    cairo_status_to_string(cairo_surface_status(surface))};
        cairo_surface_destroy(surface);
        return error;
    }
    // PNGs without alpha decode as RGB24; both keep one word per pixel.
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* rows = cairo_image_surface_get_data(surface);
    TestImage image(width, height);
    for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(y) * stride);
        // The top byte of an RGB24 word is undefined, so it is set to full alpha: 0x00336699
        // becomes 0xff336699.
        for (int x = 0; x < width; ++x) image.setWord(x, y, opaque ? (row[x] | 0xff000000u) : row[x]);
    }
    cairo_surface_destroy(surface);
    return image;
}

int unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
    // Avoids dividing by zero; a fully transparent pixel has no colour to recover. Otherwise 64 at
    // alpha 128 gives 127.5, rounded to 128.
    if (alpha == 0) return 0;
    return static_cast<int>(std::lround(channel * 255.0 / alpha));
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Pixel& pixel) {
    return out << "rgba(" << pixel.red << ", " << pixel.green << ", " << pixel.blue << ", " << pixel.alpha
               << ")";
}

TestImage::TestImage(int width, int height)
    : m_width(width), m_height(height), m_words(static_cast<std::size_t>(width) * height, 0) {}

Expected<TestImage> TestImage::fromPNG(const Data& png) {
    // The reader can live on the stack because cairo decodes the whole stream before it returns.
    PNGReader reader{&png};
    return fromSurface(cairo_image_surface_create_from_png_stream(readFromData, &reader));
}

Expected<TestImage> TestImage::readPNG(const std::string& path) {
    return fromSurface(cairo_image_surface_create_from_png(path.c_str()));
}

Pixel TestImage::pixel(int x, int y) const {
    // Needed before word, which indexes without a bounds check.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return {};
    const std::uint32_t value = word(x, y);
    const std::uint32_t alpha = value >> 24;
    return {unpremultiply((value >> 16) & 0xff, alpha), unpremultiply((value >> 8) & 0xff, alpha),
            unpremultiply(value & 0xff, alpha), static_cast<int>(alpha)};
}

Pixel TestImage::pixelAtPoint(double x, double y, double scale) const {
    // Rounding down keeps points left of or above the image outside it: -0.25 at scale 2 gives
    // -0.5, so pixel -1, where a plain cast would give 0.
    return pixel(static_cast<int>(std::floor(x * scale)), static_cast<int>(std::floor(y * scale)));
}

int TestImage::inkedPixels(int x, int y, int width, int height) const {
    int count = 0;
    // Clamps the rectangle to the image: x = -3 with width 5 counts columns 0 and 1, and a
    // rectangle wholly outside counts nothing.
    for (int row = std::max(0, y); row < std::min(m_height, y + height); ++row) {
        for (int column = std::max(0, x); column < std::min(m_width, x + width); ++column) {
            if ((word(column, row) >> 24) != 0) ++count;
        }
    }
    return count;
}

Expected<Data> TestImage::pngData() const {
    if (empty()) return Error{"an empty image has no PNG form"};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_width, m_height);
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* rows = cairo_image_surface_get_data(surface);
    for (int y = 0; y < m_height; ++y) {
        // Copies row by row because cairo's stride, in bytes, may be larger than the width times
        // 4.
        std::memcpy(rows + static_cast<std::ptrdiff_t>(y) * stride,
                    &m_words[static_cast<std::size_t>(y) * m_width], static_cast<std::size_t>(m_width) * 4);
    }
    // Tells cairo the pixels were changed directly, so it does not rely on an earlier state; the
    // flush above is the matching step before access.
    cairo_surface_mark_dirty(surface);
    std::vector<std::uint8_t> bytes;
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendToBytes, &bytes);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return Error{std::string("PNG encoding failed: ") + cairo_status_to_string(status)};
    return Data(std::move(bytes));
}

Status TestImage::writePNG(const std::string& path) const {
    Expected<Data> png = pngData();
    if (!png) return png.error();
    // Opened only after encoding succeeds, so an empty image leaves a file already at this path
    // untouched.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->bytes()), static_cast<std::streamsize>(png->size()));
    if (!out) return Error{"could not write " + path};
    return success();
}
