/*
 * Encodes test images in memory from a function that gives the colour of each pixel, and offers
 * helpers to cut, search and re-checksum the resulting bytes. The three encoders follow one path:
 * ask colorAt for the pixels row by row, arrange the components as the format wants them, run the
 * library's encoder into a memory buffer, and return the bytes as Data. The buffers that libjpeg
 * and libwebp allocate are copied and then released with the matching call, while the PNG bytes
 * are collected in a vector that is moved out.
 */
#include "tests/uikit/ImageFixtures.h"

#include <png.h>
#include <webp/encode.h>

#include <jpeglib.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

// Red grows by 7 a column, green by 5 a row and blue by 3 along both, each wrapping at 256. Alpha
// stays between 56 and 255, so no pixel is fully transparent and loses its colour when
// premultiplied. At (36, 20) the result is red 252, green 100, blue 168, alpha 255 - 76 = 179.
RGBA8 ramps(int x, int y) {
    return {std::uint8_t(x * 7 % 256), std::uint8_t(y * 5 % 256), std::uint8_t((x + y) * 3 % 256),
            std::uint8_t(255 - (x + 2 * y) % 200)};
}

namespace {

// libpng calls this for each piece of output; the pointer it gets back is the vector handed to
// png_set_write_fn.
void appendBytes(png_structp png, png_bytep bytes, std::size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), bytes, bytes + length);
}

// libpng requires that an error callback does not return, so it leaves by an exception.
[[noreturn]] void throwPngError(png_structp, png_const_charp message) {
    throw std::runtime_error(message);
}

}  // namespace

// For a palette image colorAt is called twice for each pixel, once to collect the colours and once
// to write the indices, so it must give the same answer both times.
Data pngFixture(int width, int height, const ColorAt& colorAt, PngOptions options) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, throwPngError, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng keeps the address of out, which therefore has to live until png_write_end is done.
    png_set_write_fn(png, &out, appendBytes, nullptr);

    const bool palette = options.colorType == PNG_COLOR_TYPE_PALETTE;
    std::vector<png_color> colors;
    std::vector<png_byte> alphas;
    if (palette) {
        // A palette of the colours used, in order of first use, with a tRNS chunk.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const RGBA8 c = colorAt(x, y);
                bool known = false;
                for (std::size_t i = 0; i < colors.size(); ++i)
                    known |= colors[i].red == c.red && colors[i].green == c.green &&
                             colors[i].blue == c.blue && alphas[i] == c.alpha;
                // The two vectors grow together: entry i of alphas is the alpha of entry i of
                // colors. Equal colours with different alphas get entries of their own.
                if (!known) colors.push_back({c.red, c.green, c.blue}), alphas.push_back(c.alpha);
            }
        // An index is written as one byte, which can tell 256 entries apart.
        if (colors.size() > 256) throw std::runtime_error("too many colours for a palette");
    }
    // The header fields, and for a palette its two tables, must be set before png_write_info,
    // which writes them out ahead of the rows.
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), options.bitDepth, options.colorType,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (palette) {
        png_set_PLTE(png, info, colors.data(), int(colors.size()));
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    }
    png_write_info(png, info);

    // Gray and palette images both have one value per pixel, a palette's being the index.
    const int channels = options.colorType == PNG_COLOR_TYPE_RGBA         ? 4
                         : options.colorType == PNG_COLOR_TYPE_RGB        ? 3
                         : options.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                          : 1;
    const int sampleBytes = options.bitDepth == 16 ? 2 : 1;
    // The rows are stored without padding: 37 RGB pixels of 16 bits take 37 * 3 * 2 = 222 bytes.
    std::vector<std::vector<std::uint8_t>> rows(
        std::size_t(height), std::vector<std::uint8_t>(std::size_t(width * channels * sampleBytes)));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out8 = rows[std::size_t(y)].data();
        for (int x = 0; x < width; ++x) {
            const RGBA8 c = colorAt(x, y);
            // This order already suits RGB and RGBA, where RGB simply stops before alpha. The
            // other layouts overwrite the first slots.
            std::uint8_t samples[4] = {c.red, c.green, c.blue, c.alpha};
            if (palette) {
                // The search finds a match because the first pass collected each colour that
                // occurs, and the index fits a byte because of the limit checked there.
                for (std::size_t i = 0; i < colors.size(); ++i)
                    if (colors[i].red == c.red && colors[i].green == c.green && colors[i].blue == c.blue &&
                        alphas[i] == c.alpha) {
                        samples[0] = std::uint8_t(i);
                        break;
                    }
            } else if (channels <= 2) {
                samples[0] = c.red;  // gray images take the red component
                // Written only for gray with alpha; plain gray has one channel and stops after
                // samples[0].
                samples[1] = c.alpha;
            }
            for (int s = 0; s < channels; ++s) {
                // A 16-bit sample holds v * 257, the exact equivalent of the 8-bit v.
                *out8++ = samples[s];
                // Repeating the byte gives v * 257 in either byte order: 90 (0x5A) becomes 0x5A5A,
                // which is 23130.
                if (sampleBytes == 2) *out8++ = samples[s];
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    // Takes the whole image at once, so libpng can make the seven passes over the rows itself when
    // Adam7 is chosen.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return Data(std::move(out));
}

Data jpegFixture(int width, int height, const ColorAt& colorAt, JpegOptions options) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output and stores its address and length in these two variables, which
    // is why they start as null and zero.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    const int components = options.colors == JpegOptions::Colors::gray   ? 1
                           : options.colors == JpegOptions::Colors::cmyk ? 4
                                                                         : 3;
    info.input_components = components;
    // Must be set before jpeg_set_defaults, which picks the colour space of the file and its
    // component settings from it.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE keeps the quantization values within the range baseline JPEG allows.
    jpeg_set_quality(&info, 95, TRUE);
    // The scan script depends on the settings made by jpeg_set_defaults and must be chosen before
    // compression starts.
    if (options.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(std::size_t(width * components));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const RGBA8 c = colorAt(x, y);
            std::uint8_t* at = row.data() + x * components;
            if (components == 1) {
                at[0] = c.red;
            } else if (components == 3) {
                at[0] = c.red, at[1] = c.green, at[2] = c.blue;
            } else {
                // Inverted CMYK as Adobe's tools write it: 255 means no ink; K carries none.
                at[0] = c.red, at[1] = c.green, at[2] = c.blue, at[3] = 255;
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Writes what is still pending and the end marker; buffer and size are final only after this.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Copied before the free below, since Data must not depend on libjpeg's buffer.
    Data data(std::vector<std::uint8_t>(buffer, buffer + size));
    std::free(buffer);
    return data;
}

Data webpFixture(int width, int height, const ColorAt& colorAt, WebpKind kind) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const RGBA8 c = colorAt(x, y);
            rgba.insert(rgba.end(), {c.red, c.green, c.blue, c.alpha});
        }
    std::uint8_t* out = nullptr;
    // The stride is width * 4 because the rows lie in rgba without gaps. Lossy encoding uses
    // quality 90, and both calls return 0 when they fail.
    const std::size_t size = kind == WebpKind::lossless
                                 ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out)
                                 : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 90, &out);
    if (size == 0) throw std::runtime_error("WebP encoding failed");
    Data data(std::vector<std::uint8_t>(out, out + size));
    // The memory came from libwebp, so it goes back through libwebp's own function.
    WebPFree(out);
    return data;
}

// A count beyond the end gives the whole data instead of reading past it.
Data prefix(const Data& data, std::size_t count) {
    return Data(std::vector<std::uint8_t>(data.bytes(), data.bytes() + std::min(count, data.size())));
}

// Throws when the marker is absent, so callers can add to the offset without checking it first.
std::size_t find(const Data& data, const std::string& marker) {
    const std::string_view text = data.text();
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos) throw std::runtime_error("marker not found");
    return at;
}

// Works bit by bit, without a table: the low bit decides whether the shifted value is also
// combined with the CRC-32 polynomial in its reflected form. The register starts as all ones and
// is inverted at the end, so a length of zero gives 0.
std::uint32_t pngCRC(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}
