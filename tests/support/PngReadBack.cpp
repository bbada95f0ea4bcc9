/*
 * Reads a PNG twice and returns its pixels only if both passes succeed. The first pass walks the
 * chunks by hand, joins the IDAT data and inflates it; the second gives the same bytes to libpng,
 * whose RGBA output is the result.
 */
#include "tests/support/PngReadBack.h"

#include <libdeflate.h>
#include <png.h>

#include <cstring>
#include <string>

namespace {

std::uint32_t bigEndian(const std::uint8_t* at) {
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}

}  // namespace

Expected<ReadBackPNG> readBackPNG(const Data& png) {
    // The 8-byte signature plus a 25-byte IHDR chunk; this makes the fixed size reads at offsets
    // 16 and 20 stay in bounds.
    if (png.size() < 8 + 25) return Error{"too short for a PNG"};
    const std::uint8_t* bytes = png.bytes();
    const std::uint32_t width = bigEndian(bytes + 16), height = bigEndian(bytes + 20);
    if (width == 0 || height == 0 || width > 1 << 15 || height > 1 << 15) return Error{"no sensible size"};
    std::vector<std::uint8_t> stream;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t size = bigEndian(bytes + at);
        // The 12 bytes are length, type and CRC. The loop condition keeps this subtraction from
        // wrapping.
        if (size > png.size() - at - 12) return Error{"a chunk runs past the end"};
        // One zlib stream may be split over several IDAT chunks, so their data is joined before
        // inflating.
        if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0)
            stream.insert(stream.end(), bytes + at + 8, bytes + at + 8 + size);
        at += 12 + size;
    }
    // Only 8-bit RGBA rows, one filter byte each, are inflated exactly to their size.
    std::vector<std::uint8_t> rows(std::size_t(height) * (std::size_t(width) * 4 + 1));
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::size_t inflated = 0;
    const libdeflate_result result = libdeflate_zlib_decompress(decompressor, stream.data(), stream.size(),
                                                                rows.data(), rows.size(), &inflated);
    libdeflate_free_decompressor(decompressor);
    // Since the inflated size is asked for, a short stream still counts as success; the size
    // comparison catches it.
    if (result != LIBDEFLATE_SUCCESS || inflated != rows.size())
        return Error{"the stream does not inflate to the rows with its checksum"};

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, png.size())) return Error{image.message};
    image.format = PNG_FORMAT_RGBA;
    ReadBackPNG read{int(image.width), int(image.height), std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, read.rgba.data(), 0, nullptr)) return Error{image.message};
    return read;
}
