/*
 * Turns PNG bytes into a cairo image surface of premultiplied ARGB. The quick path reads one kind
 * of PNG itself: it walks the chunks, gathers the compressed data, inflates it in one go, then
 * undoes each row's filter and converts the row to cairo's pixels. Rows must be done from the top
 * down, since a row is predicted from the restored one above it. The working buffers belong to the
 * thread and are reused from one picture to the next. Whatever the quick path declines, with a
 * null result, is handed to cairo's own PNG reader.
 */
#include "platform/host/desktop/PngPixels.h"

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Larger pictures than any surface the host draws are left to cairo's reader.
constexpr std::uint32_t maxSide = 16384;
// About 33.5 million pixels: 16384 by 2048 is just within it, while 16384 by 2049 is declined
// though each side is allowed.
constexpr std::uint64_t maxPixels = 32ull << 20;

// PNG stores its numbers with the most significant byte first, so they are put together byte by
// byte, whatever the machine's own order.
std::uint32_t bigEndian(const std::uint8_t* bytes) {
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
           (std::uint32_t(bytes[2]) << 8) | bytes[3];
}

// As cairo's PNG reader premultiplies.
inline std::uint32_t multiplied(std::uint32_t alpha, std::uint32_t colour) {
    // Divides by 255 with rounding, without a division: alpha 128 and colour 100 give 12928, then
    // (50 + 12928) >> 8 = 50.
    const std::uint32_t temp = alpha * colour + 0x80;
    return ((temp >> 8) + temp) >> 8;
}

#if defined(__SSE2__)

// The filters that predict from the pixel to the left run one pixel at a time, its four
// bytes side by side in 16-bit lanes: each pixel waits only for the one before it, not
// each byte for the byte four before.
inline __m128i pixelAt(const std::uint8_t* bytes) {
    // Copied rather than read through an integer pointer, since a row's pixels follow its filter
    // byte and need not be aligned.
    std::int32_t value;
    std::memcpy(&value, bytes, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(value), _mm_setzero_si128());
}

// The pack saturates instead of wrapping, so callers mask each lane to 0..255 first: an unmasked
// 300 would be stored as 255, not as 44.
inline void storePixel(std::uint8_t* bytes, __m128i pixel) {
    const std::int32_t value = _mm_cvtsi128_si32(_mm_packus_epi16(pixel, pixel));
    std::memcpy(bytes, &value, 4);
}

inline __m128i magnitude(__m128i value) {
    return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value));
}

// Up needs nothing from the same row, so sixteen bytes go at once. Byte addition wraps modulo 256,
// as the filter requires.
void unfilterUp(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), sum);
    }
    // The bytes left over when the row is no multiple of 16: a row five pixels wide has 20, of
    // which 4 come here.
    for (; i < bytes; ++i) row[i] = std::uint8_t(row[i] + above[i]);
}

// The pixel before the first counts as zero. The loop steps by whole pixels, so the byte count
// must be a multiple of four, as width * 4 is; the same holds for Average and Paeth below.
void unfilterSub(std::uint8_t* row, std::size_t bytes) {
    const __m128i low = _mm_set1_epi16(0xff);
    __m128i left = _mm_setzero_si128();
    for (std::size_t i = 0; i < bytes; i += 4) {
        left = _mm_and_si128(_mm_add_epi16(pixelAt(row + i), left), low);
        storePixel(row + i, left);
    }
}

void unfilterAverage(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
    const __m128i low = _mm_set1_epi16(0xff);
    __m128i left = _mm_setzero_si128();
    for (std::size_t i = 0; i < bytes; i += 4) {
        // The 16-bit lanes keep the carry of the sum: left 200 and above 101 make 301, halved to
        // 150. In eight bits the sum would have wrapped to 45.
        const __m128i mean = _mm_srli_epi16(_mm_add_epi16(left, pixelAt(above + i)), 1);
        left = _mm_and_si128(_mm_add_epi16(pixelAt(row + i), mean), low);
        storePixel(row + i, left);
    }
}

void unfilterPaeth(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
    const __m128i low = _mm_set1_epi16(0xff);
    __m128i left = _mm_setzero_si128(), upperLeft = _mm_setzero_si128();
    for (std::size_t i = 0; i < bytes; i += 4) {
        const __m128i up = pixelAt(above + i);
        // With p = left + up - upperLeft, the distances of p to left, up and upperLeft.
        const __m128i upStep = _mm_sub_epi16(up, upperLeft), leftStep = _mm_sub_epi16(left, upperLeft);
        // For left 10, up 20 and upperLeft 12 the steps are 8 and -2, so the distances are 8, 2
        // and 6, and up is the prediction. The steps can be negative, which is why the lanes are
        // signed and wider than a byte.
        const __m128i toLeft = magnitude(upStep), toUp = magnitude(leftStep),
                      toUpperLeft = magnitude(_mm_add_epi16(upStep, leftStep));
        const __m128i nearest = _mm_min_epi16(toLeft, _mm_min_epi16(toUp, toUpperLeft));
        // Ties go to left, then up, as the filter's definition has it.
        const __m128i takeLeft = _mm_cmpeq_epi16(toLeft, nearest), takeUp = _mm_cmpeq_epi16(toUp, nearest);
        const __m128i upOrUpperLeft =
            _mm_or_si128(_mm_and_si128(takeUp, up), _mm_andnot_si128(takeUp, upperLeft));
        const __m128i predicted =
            _mm_or_si128(_mm_and_si128(takeLeft, left), _mm_andnot_si128(takeLeft, upOrUpperLeft));
        left = _mm_and_si128(_mm_add_epi16(pixelAt(row + i), predicted), low);
        storePixel(row + i, left);
        // Must come after the prediction: this pixel's up is the next one's upperLeft.
        upperLeft = up;
    }
}

#else

void unfilterUp(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) row[i] = std::uint8_t(row[i] + above[i]);
}

void unfilterSub(std::uint8_t* row, std::size_t bytes) {
    // Starts at the second pixel, as the first has nothing to its left and is already right. It
    // must run forwards, since row[i - 4] has to be restored before it is used.
    for (std::size_t i = 4; i < bytes; ++i) row[i] = std::uint8_t(row[i] + row[i - 4]);
}

void unfilterAverage(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
    // The first pixel has no left neighbour, so its mean is half of the byte above.
    for (std::size_t i = 0; i < 4; ++i) row[i] = std::uint8_t(row[i] + (above[i] >> 1));
    for (std::size_t i = 4; i < bytes; ++i)
        row[i] = std::uint8_t(row[i] + ((unsigned(row[i - 4]) + above[i]) >> 1));
}

inline std::uint8_t paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

void unfilterPaeth(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
    // With left and upper left both zero, the predictor comes out as the byte above, so the first
    // pixel needs no call to paeth.
    for (std::size_t i = 0; i < 4; ++i) row[i] = std::uint8_t(row[i] + above[i]);
    for (std::size_t i = 4; i < bytes; ++i)
        row[i] = std::uint8_t(row[i] + paeth(row[i - 4], above[i], above[i - 4]));
}

#endif

// One pixel as cairo keeps it: premultiplied ARGB in a native 32-bit word.
inline std::uint32_t cairoPixel(const std::uint8_t* rgba) {
    const std::uint32_t alpha = rgba[3];
    // With premultiplied colour a fully transparent pixel is all zeros, whatever colour the PNG
    // gives it.
    if (alpha == 0) return 0;
    if (alpha == 0xff)
        return 0xff000000u | (std::uint32_t(rgba[0]) << 16) | (std::uint32_t(rgba[1]) << 8) | rgba[2];
    return (alpha << 24) | (multiplied(alpha, rgba[0]) << 16) | (multiplied(alpha, rgba[1]) << 8) |
           multiplied(alpha, rgba[2]);
}

// A row's RGBA bytes as cairo's pixels. Where four pixels in turn are opaque (as most
// of a surface is) they are done together: red and blue change places, nothing is
// multiplied.
void cairoRow(const std::uint8_t* rgba, std::uint32_t* out, std::uint32_t width) {
    std::uint32_t x = 0;
#if defined(__SSE2__)
    // A pixel's bytes R, G, B, A load as the little-endian word 0xAABBGGRR, and cairo wants
    // 0xAARRGGBB. Green and alpha stay put; red moves up 16 bits and blue down 16, so 0xFF302010
    // becomes 0xFF102030.
    const __m128i alphaMask = _mm_set1_epi32(int(0xff000000u)), greenAlpha = _mm_set1_epi32(int(0xff00ff00u)),
                  low = _mm_set1_epi32(0xff);
    for (; x + 4 <= width; x += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + std::size_t(x) * 4));
        // One pixel of the four that is not opaque sends them all through the single-pixel path,
        // which multiplies where needed.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(four, alphaMask), alphaMask)) != 0xffff) {
            for (std::uint32_t i = x; i < x + 4; ++i) out[i] = cairoPixel(rgba + std::size_t(i) * 4);
            continue;
        }
        const __m128i swapped = _mm_or_si128(_mm_and_si128(four, greenAlpha),
                                             _mm_or_si128(_mm_slli_epi32(_mm_and_si128(four, low), 16),
                                                          _mm_and_si128(_mm_srli_epi32(four, 16), low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), swapped);
    }
#endif
    // The last one to three pixels of the row, or the whole row where there is no SSE2.
    for (; x < width; ++x) out[x] = cairoPixel(rgba + std::size_t(x) * 4);
}

// One filtered row back to its bytes (four a pixel), given the row above (zeros for the
// first).
bool unfilter(std::uint8_t type, std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
    switch (type) {
        case 0:
            return true;
        case 1:
            unfilterSub(row, bytes);
            return true;
        case 2:
            unfilterUp(row, above, bytes);
            return true;
        case 3:
            unfilterAverage(row, above, bytes);
            return true;
        case 4:
            unfilterPaeth(row, above, bytes);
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

// What one thread keeps between pictures: a decompressor, and buffers as large as the
// pictures it reads (up to keptBytes), so that a picture a second costs no allocation.
constexpr std::size_t keptBytes = 4u << 20;
struct Scratch {
    std::unique_ptr<libdeflate_decompressor, Decompressor> decompressor{libdeflate_alloc_decompressor()};
    std::vector<std::uint8_t> compressed;
    std::vector<std::uint8_t> filtered;

    void release() {
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity. A
        // buffer within the limit keeps its memory for the next picture.
        for (std::vector<std::uint8_t>* buffer : {&compressed, &filtered})
            if (buffer->capacity() > keptBytes) std::vector<std::uint8_t>().swap(*buffer);
    }
};

}  // namespace

// Returns a surface the caller owns, or null both for a broken PNG and for a valid one of another
// kind, so null alone does not mean the data is bad.
cairo_surface_t* decodeRgbaPng(const Data& png) {
    const std::uint8_t* bytes = png.bytes();
    const std::size_t size = png.size();
    // The signature and a whole IHDR chunk: length 4, type 4, data 13 and CRC 4 make the 25.
    if (size < 8 + 25 || std::memcmp(bytes, signature, 8) != 0) return nullptr;
    std::uint32_t width = 0, height = 0;
    thread_local Scratch scratch;
    // Trims the buffers on every way out, the early returns included.
    struct Release {
        Scratch& scratch;
        ~Release() { scratch.release(); }
    } release{scratch};
    std::vector<std::uint8_t>& compressed = scratch.compressed;
    compressed.clear();
    bool ended = false;
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::uint32_t length = bigEndian(bytes + at);
        // Compared by subtraction, which the loop condition keeps from going below zero, so a huge
        // length cannot wrap a sum. The 12 is the chunk's length, type and CRC fields.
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
            // A width of zero means no IHDR has been seen yet, as a zero width in the IHDR itself
            // is refused above.
            if (width == 0) return nullptr;
            // The compressed stream may be split over several IDAT chunks at any byte, so the
            // pieces are joined before inflating.
            compressed.insert(compressed.end(), data, data + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
            break;
        } else if (!(type[0] & 0x20)) {
            // Bit 0x20 is what makes an ASCII letter lower case, and a lower-case first letter
            // marks a chunk that may be ignored: tEXt is skipped, PLTE ends the quick path.
            return nullptr;  // a critical chunk this reader does not know (a palette, say)
        }
        at += std::size_t(length) + 12;
    }
    if (!ended || width == 0 || compressed.empty()) return nullptr;

    const std::size_t rowBytes = std::size_t(width) * 4;
    // Every byte is written by the inflate below before it is read.
    std::vector<std::uint8_t>& filtered = scratch.filtered;
    // Each row has its filter type byte in front: 100 by 50 pixels take 401 * 50 = 20050 bytes.
    filtered.resize((rowBytes + 1) * height);
    if (!scratch.decompressor) return nullptr;
    std::size_t inflated = 0;
    // Because the real size is asked for, libdeflate reports success on a stream that ends early
    // too, so the size is compared as well.
    if (libdeflate_zlib_decompress(scratch.decompressor.get(), compressed.data(), compressed.size(),
                                   filtered.data(), filtered.size(), &inflated) != LIBDEFLATE_SUCCESS ||
        inflated != filtered.size())
        return nullptr;

    // Pixels of its own, not cleared first: every row is written whole below.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, int(width));
    if (stride < 0 || std::size_t(stride) < rowBytes) return nullptr;
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(std::size_t(stride) * height));
    if (!pixels) return nullptr;
    cairo_surface_t* image =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, int(width), int(height), stride);
    // Only the address of this key matters. Once it is attached, destroying the surface frees the
    // pixels.
    static cairo_user_data_key_t ownPixels;
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(image, &ownPixels, pixels, std::free) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        // The surface has not taken over the pixels if either call failed, so they are freed by
        // hand here, and only here.
        std::free(pixels);
        return nullptr;
    }
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    const std::uint8_t* above = zeros.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = filtered.data() + std::size_t(y) * (rowBytes + 1);
        if (!unfilter(row[0], row + 1, above, rowBytes)) {
            cairo_surface_destroy(image);
            return nullptr;
        }
        // Converted into the surface's own memory, leaving the filtered buffer as plain RGBA: the
        // next row is predicted from those bytes, not from premultiplied ones.
        cairoRow(row + 1, reinterpret_cast<std::uint32_t*>(pixels + std::size_t(y) * std::size_t(stride)),
                 width);
        above = row + 1;
    }
    // The pixels were written directly, not through cairo, so it has to be told they changed.
    cairo_surface_mark_dirty(image);
    return image;
}

// Cairo pulls the bytes through the callback in pieces, and the offset remembers how far it has
// come. Reader can live on the stack because the reading is over when the call returns.
cairo_surface_t* decodePngWithCairo(const Data& png) {
    struct Reader {
        const Data& data;
        std::size_t offset = 0;
    } reader{png};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) -> cairo_status_t {
            auto* from = static_cast<Reader*>(closure);
            // Asking for more than is left means the data is cut short; the error reaches the
            // surface's status, checked below.
            if (from->offset + length > from->data.size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, from->data.bytes() + from->offset, length);
            from->offset += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    // Cairo reports failure through a surface in an error state, not a null pointer, so it is
    // turned into null here.
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    return image;
}

// The caller owns the result, and gets null only when both readers fail. Broken data is therefore
// tried twice.
cairo_surface_t* decodePng(const Data& png) {
    if (cairo_surface_t* quick = decodeRgbaPng(png)) return quick;
    return decodePngWithCairo(png);
}
