#include "platform/render/PngBandEncoder.h"

#include "platform/render/RunDeflater.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Deflate with a 32 KiB window and no dictionary; the check bits make the pair a
// multiple of 31.
constexpr std::uint8_t zlibHeader[2] = {0x78, 0x01};
constexpr std::uint8_t paethFilter = 4;
// Straight rows are kept with this many zero bytes in front, so the pixel left of the
// first one reads as zero, as Paeth takes it, in loads of 16 bytes.
constexpr std::size_t straightLead = 16;

void putBigEndian(std::uint8_t* out, std::uint32_t value) {
    out[0] = std::uint8_t(value >> 24);
    out[1] = std::uint8_t(value >> 16);
    out[2] = std::uint8_t(value >> 8);
    out[3] = std::uint8_t(value);
}

// straight[alpha][premultiplied]: a premultiplied channel back to straight alpha,
// rounded to the nearest value.
const std::array<std::array<std::uint8_t, 256>, 256>& unpremultiplyTable() {
    static const auto table = [] {
        std::array<std::array<std::uint8_t, 256>, 256> made{};
        for (unsigned alpha = 1; alpha < 256; ++alpha)
            for (unsigned value = 0; value < 256; ++value)
                made[alpha][value] = std::uint8_t(std::min(255u, (value * 255 + alpha / 2) / alpha));
        return made;
    }();
    return table;
}

std::uint32_t swizzled(std::uint32_t word) {
    return (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
}

std::uint32_t straightened(std::uint32_t word) {
    const std::uint32_t alpha = word >> 24;
    if (alpha == 0xFF) return swizzled(word);
    if (alpha == 0) return 0;
    const auto& straight = unpremultiplyTable()[alpha];
    return (alpha << 24) | (std::uint32_t(straight[word & 0xFF]) << 16) |
           (std::uint32_t(straight[(word >> 8) & 0xFF]) << 8) | straight[(word >> 16) & 0xFF];
}

std::uint8_t paeth(int left, int up, int upLeft) {
    const int toLeft = std::abs(up - upLeft);  // |p - left| for p = left + up - upLeft
    const int toUp = std::abs(left - upLeft);
    const int toUpLeft = std::abs(left + up - 2 * upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return std::uint8_t(left);
    return std::uint8_t(toUp <= toUpLeft ? up : upLeft);
}

// One pixel of a row, from premultiplied to straight and then filtered: the straight
// rows have the pixel left of their first one, a zero, in front of them.
void filterPixel(const std::uint8_t* row, const std::uint8_t* straightAbove, std::uint8_t* straight,
                 std::uint8_t* out, std::size_t at) {
    std::uint32_t word;
    std::memcpy(&word, row + at, 4);
    word = straightened(word);
    std::memcpy(straight + at, &word, 4);
    // Signed indices: the pixel in front of the first one sits before the pointers.
    for (std::ptrdiff_t byte = std::ptrdiff_t(at); byte < std::ptrdiff_t(at) + 4; ++byte)
        out[byte] = std::uint8_t(straight[byte] -
                                 paeth(straight[byte - 4], straightAbove[byte], straightAbove[byte - 4]));
}

#if defined(__SSE2__)
// The Paeth predictor of eight bytes (two pixels) in 16-bit lanes.
__m128i paethPredicted(__m128i left, __m128i up, __m128i upLeft) {
    const __m128i zero = _mm_setzero_si128();
    const auto absolute = [&](__m128i value) { return _mm_max_epi16(value, _mm_sub_epi16(zero, value)); };
    const __m128i fromUp = _mm_sub_epi16(up, upLeft);
    const __m128i fromLeft = _mm_sub_epi16(left, upLeft);
    const __m128i toLeft = absolute(fromUp);
    const __m128i toUp = absolute(fromLeft);
    const __m128i toUpLeft = absolute(_mm_add_epi16(fromUp, fromLeft));
    // left where it is nearest, else up where it is nearer than upLeft, else upLeft.
    const __m128i notLeft = _mm_or_si128(_mm_cmpgt_epi16(toLeft, toUp), _mm_cmpgt_epi16(toLeft, toUpLeft));
    const __m128i notUp = _mm_cmpgt_epi16(toUp, toUpLeft);
    const __m128i upOrUpLeft = _mm_or_si128(_mm_andnot_si128(notUp, up), _mm_and_si128(notUp, upLeft));
    return _mm_or_si128(_mm_andnot_si128(notLeft, left), _mm_and_si128(notLeft, upOrUpLeft));
}

__m128i load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

void store(std::uint8_t* at, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
}
#endif

// Unpremultiplies one row into straight and Paeth-filters it against straightAbove
// into out. rowAbove, the row above as it was drawn, lets unchanged stretches skip
// both: where four pixels and the one left of them equal those above, their straight
// values are those above, and Paeth predicts each exactly from the pixel above, so
// their filtered bytes are zeros. Most rows of a frame are mostly such stretches.
void filterRow(const std::uint8_t* row, const std::uint8_t* rowAbove, const std::uint8_t* straightAbove,
               std::uint8_t* straight, std::uint8_t* out, int width) {
    std::size_t at = 0;
    const std::size_t bytes = std::size_t(width) * 4;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaBits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i redBlue = _mm_set1_epi32(0x00FF00FF);
    bool leftSame = true;
    for (; at + 16 <= bytes; at += 16) {
        const __m128i current = load(row + at);
        const bool same = _mm_movemask_epi8(_mm_cmpeq_epi8(current, load(rowAbove + at))) == 0xFFFF;
        if (same && leftSame) {
            store(straight + at, load(straightAbove + at));
            store(out + at, zero);
            continue;
        }
        leftSame = same;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(current, alphaBits), alphaBits)) == 0xFFFF) {
            // Opaque: only the red and blue bytes change places.
            const __m128i swapped =
                _mm_or_si128(_mm_srli_epi32(_mm_and_si128(current, _mm_set1_epi32(0x00FF0000)), 16),
                             _mm_slli_epi32(_mm_and_si128(current, _mm_set1_epi32(0xFF)), 16));
            store(straight + at, _mm_or_si128(_mm_andnot_si128(redBlue, current), swapped));
        } else {
            std::uint32_t words[4];
            std::memcpy(words, row + at, 16);
            for (std::uint32_t& word : words) word = straightened(word);
            std::memcpy(straight + at, words, 16);
        }
        const __m128i value = load(straight + at), left = load(straight + at - 4);
        const __m128i up = load(straightAbove + at), upLeft = load(straightAbove + at - 4);
        const __m128i low = paethPredicted(_mm_unpacklo_epi8(left, zero), _mm_unpacklo_epi8(up, zero),
                                           _mm_unpacklo_epi8(upLeft, zero));
        const __m128i high = paethPredicted(_mm_unpackhi_epi8(left, zero), _mm_unpackhi_epi8(up, zero),
                                            _mm_unpackhi_epi8(upLeft, zero));
        store(out + at, _mm_sub_epi8(value, _mm_packus_epi16(low, high)));
    }
#else
    (void)rowAbove;
#endif
    for (; at < bytes; at += 4) filterPixel(row, straightAbove, straight, out, at);
}

}  // namespace

PngBandEncoder::PngBandEncoder(int width, int height) : m_width(width), m_height(height) {
    try {
        const std::size_t rowBytes = std::size_t(width) * 4;
        m_lastRow.assign(rowBytes, 0);
        m_straightAbove.assign(straightLead + rowBytes, 0);
        m_straight.assign(straightLead + rowBytes, 0);
        // Flat frames shrink to a few percent; a photographic one to about a third.
        m_output.reserve(std::size_t(height) * rowBytes / 8 + 1024);
        m_output.insert(m_output.end(), signature, signature + 8);
        std::uint8_t header[13];
        putBigEndian(header, std::uint32_t(width));
        putBigEndian(header + 4, std::uint32_t(height));
        header[8] = 8;   // bits per channel
        header[9] = 6;   // RGBA
        header[10] = 0;  // deflate
        header[11] = 0;  // adaptive filters
        header[12] = 0;  // not interlaced
        appendChunk("IHDR", header, sizeof header);
        appendChunk("IDAT", zlibHeader, sizeof zlibHeader);
    } catch (const std::bad_alloc&) {
        m_error = "There is not enough memory to encode the PNG.";
    }
}

void PngBandEncoder::appendChunk(const char type[4], const std::uint8_t* data, std::size_t size) {
    const std::size_t start = m_output.size();
    m_output.resize(start + 8);
    std::memcpy(m_output.data() + start + 4, type, 4);
    m_output.insert(m_output.end(), data, data + size);
    endChunk(start);
}

// Fills in the length of the chunk begun at start and appends its CRC, which covers
// the type and the data.
void PngBandEncoder::endChunk(std::size_t start) {
    const std::size_t size = m_output.size() - start - 8;
    putBigEndian(m_output.data() + start, std::uint32_t(size));
    const std::uint32_t crc = std::uint32_t(libdeflate_crc32(0, m_output.data() + start + 4, size + 4));
    std::uint8_t tail[4];
    putBigEndian(tail, crc);
    m_output.insert(m_output.end(), tail, tail + 4);
}

bool PngBandEncoder::addRows(const std::uint8_t* pixels, int stride, int count) {
    if (!m_error.empty()) return false;
    if (count <= 0) return true;
    if (count > m_height - m_rowsDone) {
        m_error = "More rows were given than the PNG has.";
        return false;
    }
    try {
        const std::size_t rowBytes = std::size_t(m_width) * 4;
        m_filtered.resize(std::size_t(count) * (rowBytes + 1));
        for (int row = 0; row < count; ++row) {
            const std::uint8_t* drawn = pixels + std::size_t(row) * std::size_t(stride);
            const std::uint8_t* above = row == 0 ? m_lastRow.data() : drawn - stride;
            std::uint8_t* out = m_filtered.data() + std::size_t(row) * (rowBytes + 1);
            out[0] = paethFilter;
            filterRow(drawn, above, m_straightAbove.data() + straightLead, m_straight.data() + straightLead,
                      out + 1, m_width);
            m_straightAbove.swap(m_straight);
        }
        // The band's pixels are drawn over next; its last row is kept for the next band.
        std::memcpy(m_lastRow.data(), pixels + std::size_t(count - 1) * std::size_t(stride), rowBytes);
        m_adler = std::uint32_t(libdeflate_adler32(m_adler, m_filtered.data(), m_filtered.size()));
        const std::size_t start = m_output.size();
        m_output.resize(start + 8);
        std::memcpy(m_output.data() + start + 4, "IDAT", 4);
        RunDeflater::compressPiece(m_filtered, m_output);
        endChunk(start);
        m_rowsDone += count;
        return true;
    } catch (const std::bad_alloc&) {
        m_error = "There is not enough memory to encode the PNG.";
        return false;
    }
}

Expected<Data> PngBandEncoder::finish() {
    if (m_error.empty() && m_rowsDone != m_height) m_error = "The PNG is missing rows.";
    if (!m_error.empty()) return Error{m_error};
    try {
        std::uint8_t tail[6] = {RunDeflater::finalBlock[0], RunDeflater::finalBlock[1]};
        putBigEndian(tail + 2, m_adler);
        appendChunk("IDAT", tail, sizeof tail);
        appendChunk("IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return Error{"There is not enough memory to encode the PNG."};
    }
    return Data(std::move(m_output));
}
