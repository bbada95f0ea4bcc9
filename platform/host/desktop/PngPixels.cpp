#include "platform/host/desktop/PngPixels.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Larger pictures than any surface the host draws are left to cairo's reader.
constexpr std::uint32_t maxSide = 16384;
constexpr std::uint64_t maxPixels = 32ull << 20;

std::uint32_t bigEndian(const std::uint8_t* bytes) {
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
           (std::uint32_t(bytes[2]) << 8) | bytes[3];
}

// As cairo's PNG reader premultiplies.
inline std::uint32_t multiplied(std::uint32_t alpha, std::uint32_t colour) {
    const std::uint32_t temp = alpha * colour + 0x80;
    return ((temp >> 8) + temp) >> 8;
}

inline std::uint8_t paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

// One filtered row back to its bytes, given the row above (zeros for the first).
bool unfilter(std::uint8_t type, std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
    constexpr std::size_t bpp = 4;
    switch (type) {
        case 0:
            return true;
        case 1:
            for (std::size_t i = bpp; i < bytes; ++i) row[i] = std::uint8_t(row[i] + row[i - bpp]);
            return true;
        case 2:
            for (std::size_t i = 0; i < bytes; ++i) row[i] = std::uint8_t(row[i] + above[i]);
            return true;
        case 3:
            for (std::size_t i = 0; i < bpp; ++i) row[i] = std::uint8_t(row[i] + (above[i] >> 1));
            for (std::size_t i = bpp; i < bytes; ++i)
                row[i] = std::uint8_t(row[i] + ((unsigned(row[i - bpp]) + above[i]) >> 1));
            return true;
        case 4:
            for (std::size_t i = 0; i < bpp; ++i) row[i] = std::uint8_t(row[i] + above[i]);
            for (std::size_t i = bpp; i < bytes; ++i)
                row[i] = std::uint8_t(row[i] + paeth(row[i - bpp], above[i], above[i - bpp]));
            return true;
        default:
            return false;
    }
}

struct Decompressor {
    void operator()(libdeflate_decompressor* decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

}  // namespace

cairo_surface_t* decodeRgbaPng(const Data& png) {
    const std::uint8_t* bytes = png.bytes();
    const std::size_t size = png.size();
    if (size < 8 + 25 || std::memcmp(bytes, signature, 8) != 0) return nullptr;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> compressed;
    bool ended = false;
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::uint32_t length = bigEndian(bytes + at);
        if (length > size - at - 12) return nullptr;
        const std::uint8_t* type = bytes + at + 4;
        const std::uint8_t* data = bytes + at + 8;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (at != 8 || length != 13) return nullptr;
            width = bigEndian(data);
            height = bigEndian(data + 4);
            // 8 bits a channel, RGBA, deflate, adaptive filters, not interlaced.
            if (data[8] != 8 || data[9] != 6 || data[10] != 0 || data[11] != 0 || data[12] != 0)
                return nullptr;
            if (width == 0 || height == 0 || width > maxSide || height > maxSide ||
                std::uint64_t(width) * height > maxPixels)
                return nullptr;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (width == 0) return nullptr;
            compressed.insert(compressed.end(), data, data + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
            break;
        } else if (!(type[0] & 0x20)) {
            return nullptr;  // a critical chunk this reader does not know (a palette, say)
        }
        at += std::size_t(length) + 12;
    }
    if (!ended || width == 0 || compressed.empty()) return nullptr;

    const std::size_t rowBytes = std::size_t(width) * 4;
    std::vector<std::uint8_t> filtered((rowBytes + 1) * height);
    const std::unique_ptr<libdeflate_decompressor, Decompressor> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) return nullptr;
    std::size_t inflated = 0;
    if (libdeflate_zlib_decompress(decompressor.get(), compressed.data(), compressed.size(), filtered.data(),
                                   filtered.size(), &inflated) != LIBDEFLATE_SUCCESS ||
        inflated != filtered.size())
        return nullptr;

    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    cairo_surface_flush(image);
    std::uint8_t* pixels = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    const std::uint8_t* above = zeros.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = filtered.data() + std::size_t(y) * (rowBytes + 1);
        if (!unfilter(row[0], row + 1, above, rowBytes)) {
            cairo_surface_destroy(image);
            return nullptr;
        }
        const std::uint8_t* rgba = row + 1;
        auto* out = reinterpret_cast<std::uint32_t*>(pixels + std::size_t(y) * std::size_t(stride));
        for (std::uint32_t x = 0; x < width; ++x, rgba += 4) {
            const std::uint32_t alpha = rgba[3];
            if (alpha == 0) {
                out[x] = 0;
            } else if (alpha == 0xff) {
                out[x] =
                    0xff000000u | (std::uint32_t(rgba[0]) << 16) | (std::uint32_t(rgba[1]) << 8) | rgba[2];
            } else {
                out[x] = (alpha << 24) | (multiplied(alpha, rgba[0]) << 16) |
                         (multiplied(alpha, rgba[1]) << 8) | multiplied(alpha, rgba[2]);
            }
        }
        above = row + 1;
    }
    cairo_surface_mark_dirty(image);
    return image;
}

cairo_surface_t* decodePngWithCairo(const Data& png) {
    struct Reader {
        const Data& data;
        std::size_t offset = 0;
    } reader{png};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) -> cairo_status_t {
            auto* from = static_cast<Reader*>(closure);
            if (from->offset + length > from->data.size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, from->data.bytes() + from->offset, length);
            from->offset += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    return image;
}

cairo_surface_t* decodePng(const Data& png) {
    if (cairo_surface_t* quick = decodeRgbaPng(png)) return quick;
    return decodePngWithCairo(png);
}
