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

// A premultiplied row to straight RGBA alone, for the row above a group of rows that
// another thread filtered.
void straightenRow(const std::uint8_t* row, std::uint8_t* straight, int width) {
    for (std::size_t at = 0; at < std::size_t(width) * 4; at += 4) {
        std::uint32_t word;
        std::memcpy(&word, row + at, 4);
        word = straightened(word);
        std::memcpy(straight + at, &word, 4);
    }
}

// Worst-case piece size of RunDeflater for size bytes: every block stored, and the
// slack a coded block needs while it is written.
std::size_t pieceBound(std::size_t size) {
    return size + (size / RunDeflater::blockBytes + 1) * 24 + 16;
}

// The Adler-32 of two stretches joined, from each one's own and the second's length.
// The sum of bytes adds up less the starting 1; the sum of sums gains the first
// stretch's byte sum (less 1) once for every byte of the second.
std::uint32_t adlerJoined(std::uint32_t first, std::uint32_t second, std::size_t secondSize) {
    constexpr std::uint64_t modulus = 65521;
    const std::uint64_t firstSum = first & 0xFFFF, firstSums = first >> 16;
    const std::uint64_t secondSum = second & 0xFFFF, secondSums = second >> 16;
    const std::uint64_t sum = (firstSum + secondSum + modulus - 1) % modulus;
    const std::uint64_t sums =
        (firstSums + secondSums + (secondSize % modulus) * ((firstSum + modulus - 1) % modulus)) % modulus;
    return std::uint32_t(sums << 16 | sum);
}

// Frames of at least this many bytes of pixels share their work: the large widget at 3x
// (4.3 MB). Sharing costs CPU time of its own, about a third more than one thread's, for
// waking the workers and joining their pieces, and on a busy machine a descheduled
// worker holds the frame: the medium widget (1.9 MB) took 4.0 ms of CPU shared against
// 2.7 ms alone at load 19, and no more wall time alone. Smaller frames stay on their
// thread.
constexpr std::size_t sharedFrameBytes = std::size_t(3) << 20;

// A frame encoded with a history is cut into smaller groups, so that the few rows a clock
// tick changes are compressed again with few of the rows around them. Each piece carries
// its own codes (about 60 to 100 bytes), so smaller groups make a larger file.
constexpr std::size_t historyGroupBytes = std::size_t(32) << 10;

}  // namespace

PngBandEncoder::PngBandEncoder(int width, int height)
    : PngBandEncoder(width, height, sharesWork(width, height) ? BandWorkers::shared() : nullptr) {}

PngBandEncoder::PngBandEncoder(int width, int height, BandWorkers* workers)
    : m_width(width), m_height(height), m_workers(workers) {
    const std::size_t filteredRow = std::size_t(width) * 4 + 1;
    m_groupRows = int(std::max<std::size_t>(1, RunDeflater::blockBytes / filteredRow));
    try {
        m_lastRow.assign(filteredRow - 1, 0);
        m_lanes.resize(1);
        prepareLane(m_lanes[0]);
        // Flat frames shrink to a few percent; a photographic one to about a third.
        m_output.reserve(std::size_t(height) * (filteredRow - 1) / 8 + 1024);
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

PngBandEncoder::PngBandEncoder(int width, int height, PngFrameHistory& history)
    : PngBandEncoder(width, height, nullptr) {
    m_groupRows = std::max(1, std::min(m_groupRows, int(historyGroupBytes / (std::size_t(width) * 4 + 1))));
    m_historyLock = std::unique_lock(history.m_mutex);
    // Until this frame is whole, the history holds parts of two.
    const bool fits = history.m_complete && history.m_width == width && history.m_height == height;
    history.m_complete = false;
    history.m_reused = 0;
    if (!m_error.empty()) return;
    try {
        if (!fits) {
            history.m_width = width;
            history.m_height = height;
            history.m_pieces.clear();
            history.m_rows.assign(std::size_t(width) * 4 * std::size_t(height), 0);
        }
        m_changedRows.assign(std::size_t(height), 1);
        m_history = &history;
        m_keepsLastFrame = fits;
    } catch (const std::bad_alloc&) {
        m_error = "There is not enough memory to encode the PNG.";
    }
}

PngBandEncoder::~PngBandEncoder() {
    if (m_inBackground) m_workers->finish();
}

bool PngBandEncoder::sharesWork(int width, int height) {
    return std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4 >= sharedFrameBytes;
}

// Sized here, on the thread that owns the encoder, so a worker never allocates: a
// group's filtered rows, and RunDeflater's scratch for its largest block.
void PngBandEncoder::prepareLane(Lane& lane) const {
    const std::size_t rowBytes = std::size_t(m_width) * 4;
    lane.straightAbove.assign(straightLead + rowBytes, 0);
    lane.straight.assign(straightLead + rowBytes, 0);
    lane.filtered.resize(std::size_t(m_groupRows) * (rowBytes + 1));
    lane.tokens.reserve(RunDeflater::blockTokens);
}

std::uint32_t PngBandEncoder::encodeGroup(Lane& lane, const std::uint8_t* rowAbove, bool aboveReady,
                                          const std::uint8_t* pixels, int stride, int count,
                                          std::vector<std::uint8_t>& out) const {
    const std::size_t rowBytes = std::size_t(m_width) * 4;
    if (!aboveReady) straightenRow(rowAbove, lane.straightAbove.data() + straightLead, m_width);
    for (int row = 0; row < count; ++row) {
        const std::uint8_t* drawn = pixels + std::size_t(row) * std::size_t(stride);
        const std::uint8_t* above = row == 0 ? rowAbove : drawn - stride;
        std::uint8_t* filtered = lane.filtered.data() + std::size_t(row) * (rowBytes + 1);
        filtered[0] = paethFilter;
        filterRow(drawn, above, lane.straightAbove.data() + straightLead, lane.straight.data() + straightLead,
                  filtered + 1, m_width);
        lane.straightAbove.swap(lane.straight);
    }
    const std::span<const std::uint8_t> filtered(lane.filtered.data(), std::size_t(count) * (rowBytes + 1));
    RunDeflater::compressPiece(filtered, out, lane.tokens);
    return std::uint32_t(libdeflate_adler32(1, filtered.data(), filtered.size()));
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
    return addBand(pixels, stride, count, false, false);
}

bool PngBandEncoder::addRowsInBackground(const std::uint8_t* pixels, int stride, int count) {
    return addBand(pixels, stride, count, false, true);
}

bool PngBandEncoder::addKeptRows(int count) {
    if (!m_error.empty()) return false;
    if (count <= 0) return true;
    if (!m_keepsLastFrame) {
        m_error = "The last frame's rows are not kept.";
        return false;
    }
    if (count > m_height - m_rowsDone) {
        m_error = "More rows were given than the PNG has.";
        return false;
    }
    const std::size_t rowBytes = std::size_t(m_width) * 4;
    return addBand(m_history->m_rows.data() + std::size_t(m_rowsDone) * rowBytes, int(rowBytes), count, true,
                   false);
}

bool PngBandEncoder::addBand(const std::uint8_t* pixels, int stride, int count, bool kept, bool background) {
    if (!completeBackground()) return false;
    if (!m_error.empty()) return false;
    if (count <= 0) return true;
    if (count > m_height - m_rowsDone) {
        m_error = "More rows were given than the PNG has.";
        return false;
    }
    try {
        const std::size_t rowBytes = std::size_t(m_width) * 4;
        if (m_history) {
            // One chunk holds the whole frame's pieces, so that the bytes depend on the
            // frame's pixels alone, not on the runs of rows they came in.
            if (!m_historyChunk) {
                m_historyChunk = m_output.size();
                m_output.resize(*m_historyChunk + 8);
                std::memcpy(m_output.data() + *m_historyChunk + 4, "IDAT", 4);
            }
            addRowsWithHistory(pixels, stride, count, kept);
            m_rowsDone += count;
            return true;
        }
        const std::size_t start = m_output.size();
        m_output.resize(start + 8);
        std::memcpy(m_output.data() + start + 4, "IDAT", 4);
        const int groups = (count + m_groupRows - 1) / m_groupRows;
        if (m_workers && groups > 1) {
            prepareShared(pixels, stride, count);
            if (background && m_workers->tryStart(groups, m_sharedWork)) {
                // Joined, and the chunk ended, once the groups are done.
                m_inBackground = true;
                m_sharedChunk = start;
                m_rowsDone += count;
                return true;
            }
            if (!m_workers->tryRun(groups, m_sharedWork))
                for (int group = 0; group < groups; ++group) encodeShared(group, 0);
            joinShared();
        } else {
            for (int group = 0; group < groups; ++group) {
                const int first = group * m_groupRows, rows = std::min(m_groupRows, count - first);
                const std::uint8_t* above =
                    first == 0 ? m_lastRow.data() : pixels + std::size_t(first - 1) * std::size_t(stride);
                const std::size_t size = std::size_t(rows) * (rowBytes + 1);
                const std::uint32_t adler =
                    encodeGroup(m_lanes[0], above, m_aboveReady,
                                pixels + std::size_t(first) * std::size_t(stride), stride, rows, m_output);
                m_adler = adlerJoined(m_adler, adler, size);
                m_aboveReady = true;
            }
        }
        endChunk(start);
        // The band's pixels are drawn over next; its last row is kept for the next band.
        std::memcpy(m_lastRow.data(), pixels + std::size_t(count - 1) * std::size_t(stride), rowBytes);
        m_rowsDone += count;
        return true;
    } catch (const std::bad_alloc&) {
        m_error = "There is not enough memory to encode the PNG.";
        return false;
    }
}

// The band's groups filtered and compressed on the workers and this thread, each
// into a piece of its own, then joined in order. A lane takes any group, so each
// straightens the row above its group itself.
void PngBandEncoder::prepareShared(const std::uint8_t* pixels, int stride, int count) {
    const std::size_t rowBytes = std::size_t(m_width) * 4;
    const int groups = (count + m_groupRows - 1) / m_groupRows;
    const std::size_t lanes = std::size_t(m_workers->lanes());
    if (m_lanes.size() < lanes) {
        m_lanes.resize(lanes);
        for (std::size_t lane = 1; lane < lanes; ++lane) prepareLane(m_lanes[lane]);
    }
    if (m_pieces.size() < std::size_t(groups)) m_pieces.resize(std::size_t(groups));
    for (int group = 0; group < groups; ++group) {
        m_pieces[std::size_t(group)].bytes.clear();
        m_pieces[std::size_t(group)].bytes.reserve(pieceBound(std::size_t(m_groupRows) * (rowBytes + 1)));
    }
    m_sharedPixels = pixels;
    m_sharedStride = stride;
    m_sharedCount = count;
    if (!m_sharedWork) m_sharedWork = [this](int group, int lane) { encodeShared(group, lane); };
}

void PngBandEncoder::encodeShared(int group, int lane) {
    const std::size_t rowBytes = std::size_t(m_width) * 4;
    const std::size_t stride = std::size_t(m_sharedStride);
    const int first = group * m_groupRows, rows = std::min(m_groupRows, m_sharedCount - first);
    const std::uint8_t* above =
        first == 0 ? m_lastRow.data() : m_sharedPixels + std::size_t(first - 1) * stride;
    Piece& piece = m_pieces[std::size_t(group)];
    piece.filteredSize = std::size_t(rows) * (rowBytes + 1);
    piece.adler =
        encodeGroup(m_lanes[std::size_t(lane)], above, false, m_sharedPixels + std::size_t(first) * stride,
                    m_sharedStride, rows, piece.bytes);
}

void PngBandEncoder::joinShared() {
    const int groups = (m_sharedCount + m_groupRows - 1) / m_groupRows;
    for (int group = 0; group < groups; ++group) {
        const Piece& piece = m_pieces[std::size_t(group)];
        m_output.insert(m_output.end(), piece.bytes.begin(), piece.bytes.end());
        m_adler = adlerJoined(m_adler, piece.adler, piece.filteredSize);
    }
    m_aboveReady = false;
}

bool PngBandEncoder::completeBackground() {
    if (!m_inBackground) return true;
    m_workers->finish();
    m_inBackground = false;
    try {
        joinShared();
        endChunk(m_sharedChunk);
    } catch (const std::bad_alloc&) {
        m_error = "There is not enough memory to encode the PNG.";
        return false;
    }
    // The band's pixels are drawn over next; its last row is kept for the next band.
    std::memcpy(m_lastRow.data(),
                m_sharedPixels + std::size_t(m_sharedCount - 1) * std::size_t(m_sharedStride),
                m_lastRow.size());
    return true;
}

// Each row is compared with the last frame's as it is kept for the next (rows the caller
// kept are the last frame's already), and each group of the frame is encoded once its
// rows have all come, from the kept rows, wherever the calls' rows began and ended. A
// group whose rows and the row above are all the same filters to the same bytes, so its
// piece of the stream, and that piece's Adler-32, are those of the last frame.
void PngBandEncoder::addRowsWithHistory(const std::uint8_t* pixels, int stride, int count, bool known) {
    PngFrameHistory& history = *m_history;
    const std::size_t rowBytes = std::size_t(m_width) * 4;
    for (int row = 0; row < count; ++row) {
        const std::size_t at = std::size_t(m_rowsDone + row);
        if (known) {
            m_changedRows[at] = 0;
            continue;
        }
        const std::uint8_t* now = pixels + std::size_t(row) * std::size_t(stride);
        std::uint8_t* kept = history.m_rows.data() + at * rowBytes;
        const bool same = m_keepsLastFrame && std::memcmp(now, kept, rowBytes) == 0;
        if (!same) std::memcpy(kept, now, rowBytes);
        m_changedRows[at] = same ? 0 : 1;
    }
    const int rowsNow = m_rowsDone + count;
    for (; m_group * m_groupRows < rowsNow; ++m_group) {
        const int first = m_group * m_groupRows, rows = std::min(m_groupRows, m_height - first);
        if (first + rows > rowsNow) break;
        const std::size_t size = std::size_t(rows) * (rowBytes + 1);
        const std::size_t index = std::size_t(m_group);
        const auto end = m_changedRows.begin() + first + rows;
        const bool same =
            m_keepsLastFrame && std::find(m_changedRows.begin() + std::max(0, first - 1), end, 1) == end;
        std::uint32_t adler = 1;
        if (same && index < history.m_pieces.size() && history.m_pieces[index].filteredSize == size) {
            const PngFrameHistory::Piece& piece = history.m_pieces[index];
            m_output.insert(m_output.end(), piece.bytes.begin(), piece.bytes.end());
            adler = piece.adler;
            m_aboveReady = false;
            ++history.m_reused;
        } else {
            const std::uint8_t* drawn = history.m_rows.data() + std::size_t(first) * rowBytes;
            // m_lastRow stays the zero row above the frame while a history is kept.
            const std::uint8_t* above = first == 0 ? m_lastRow.data() : drawn - rowBytes;
            const std::size_t start = m_output.size();
            adler = encodeGroup(m_lanes[0], above, m_aboveReady, drawn, int(rowBytes), rows, m_output);
            m_aboveReady = true;
            if (index >= history.m_pieces.size()) history.m_pieces.resize(index + 1);
            PngFrameHistory::Piece& piece = history.m_pieces[index];
            piece.bytes.assign(m_output.begin() + std::ptrdiff_t(start), m_output.end());
            piece.adler = adler;
            piece.filteredSize = size;
        }
        m_adler = adlerJoined(m_adler, adler, size);
    }
}

Expected<Data> PngBandEncoder::finish() {
    completeBackground();
    if (m_error.empty() && m_rowsDone != m_height) m_error = "The PNG is missing rows.";
    if (!m_error.empty()) return Error{m_error};
    try {
        if (m_historyChunk) endChunk(*m_historyChunk);
        std::uint8_t tail[6] = {RunDeflater::finalBlock[0], RunDeflater::finalBlock[1]};
        putBigEndian(tail + 2, m_adler);
        appendChunk("IDAT", tail, sizeof tail);
        appendChunk("IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return Error{"There is not enough memory to encode the PNG."};
    }
    if (m_history) m_history->m_complete = true;
    return Data(std::move(m_output));
}
