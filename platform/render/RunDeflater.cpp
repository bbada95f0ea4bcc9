#include "platform/render/RunDeflater.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int litLenSymbols = 286;
constexpr int endOfBlock = 256;
constexpr int maxCodeLength = 15;
constexpr int codeLengthSymbols = 19;
constexpr int maxCodeLengthCodeLength = 7;
constexpr std::size_t shortestRun = 3;
constexpr std::size_t longestRun = 258;

// The order in which the code length code's own lengths are sent.
constexpr std::array<int, codeLengthSymbols> codeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                11, 4,  12, 3, 13, 2, 14, 1, 15};

// A run of 3 to 258 bytes as a length symbol with its extra bits.
struct LengthCode {
    std::uint16_t symbol = 0;
    std::uint8_t extraBits = 0;
    std::uint8_t extra = 0;
};

constexpr std::array<LengthCode, longestRun + 1> makeLengthCodes() {
    // The first length of each length symbol from 257, and its extra bits.
    constexpr std::array<int, 29> base = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr std::array<int, 29> bits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::array<LengthCode, longestRun + 1> codes{};
    for (int code = 0; code < 29; ++code) {
        const int last = code == 28 ? 258 : base[code + 1] - 1;
        // 258 has a symbol of its own; 284's range would reach it too.
        for (int length = base[code]; length <= last && length <= 258; ++length)
            if (code == 28 || length < 258)
                codes[length] = {std::uint16_t(257 + code), std::uint8_t(bits[code]),
                                 std::uint8_t(length - base[code])};
    }
    return codes;
}
constexpr std::array<LengthCode, longestRun + 1> lengthCodes = makeLengthCodes();

// How many bytes from data[at] on equal value, up to longestRun and the end.
std::size_t runLength(const std::uint8_t* data, std::size_t at, std::size_t end, std::uint8_t value) {
    const std::size_t limit = std::min(longestRun, end - at);
    std::size_t length = 0;
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi8(static_cast<char>(value));
    // Long runs (a flat background's zeros) 64 bytes at a time, the rest 16 at a time.
    const auto equal16 = [&](std::size_t from) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + from)), pattern);
    };
    while (length + 64 <= limit) {
        const __m128i all = _mm_and_si128(_mm_and_si128(equal16(length), equal16(length + 16)),
                                          _mm_and_si128(equal16(length + 32), equal16(length + 48)));
        if (_mm_movemask_epi8(all) != 0xFFFF) break;
        length += 64;
    }
    while (length + 16 <= limit) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + length));
        const unsigned equal = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)));
        if (equal != 0xFFFF) return length + static_cast<std::size_t>(std::countr_zero(~equal));
        length += 16;
    }
#endif
    const std::uint64_t pattern8 = 0x0101010101010101ull * value;
    while (length + 8 <= limit) {
        std::uint64_t word;
        std::memcpy(&word, data + at + length, 8);
        if (const std::uint64_t differs = word ^ pattern8)
            return length + static_cast<std::size_t>(std::countr_zero(differs) / 8);
        length += 8;
    }
    while (length < limit && data[at + length] == value) ++length;
    return length;
}

// A stretch of literals followed by a run (of none at the end of a block): the
// literals' count above 9 bits, the run's length in them.
using Token = std::uint32_t;
constexpr int runBits = 9;

// Splits the block as the encoder codes it, counting the symbols: each byte a literal
// unless it starts a run of at least three repeats of the byte before it.
void tokenize(const std::uint8_t* data, std::size_t size, std::vector<Token>& tokens,
              std::array<std::uint32_t, litLenSymbols>& counts) {
    tokens.clear();
    if (size == 0) return;
    // Literals are counted in two tables, so a byte repeated close by does not wait on
    // the increment before it.
    std::array<std::uint32_t, 256> second{};
    std::size_t literals = 1;
    ++counts[data[0]];
    std::size_t at = 1;
    const auto literal = [&](std::size_t count) {
        std::size_t i = 0;
        for (; i + 2 <= count; i += 2) {
            ++counts[data[at + i]];
            ++second[data[at + i + 1]];
        }
        if (i < count) ++counts[data[at + i]];
        literals += count;
        at += count;
    };
    const auto run = [&](std::size_t length) {
        tokens.push_back(Token(literals << runBits | length));
        ++counts[lengthCodes[length].symbol];
        literals = 0;
        at += length;
    };
#if defined(__SSE2__)
    // Sixteen places at a time: a run starts where a byte equals the one before it and
    // the two after it, which the loads one byte apart show for all sixteen at once.
    while (at + 18 <= size) {
        const auto load = [&](std::size_t from) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        };
        const __m128i before = load(at - 1), here = load(at), next = load(at + 1), after = load(at + 2);
        const __m128i starts =
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(before, here), _mm_cmpeq_epi8(here, next)),
                          _mm_cmpeq_epi8(next, after));
        const unsigned mask = unsigned(_mm_movemask_epi8(starts));
        if (mask == 0) {
            // Sixteen literals, counted without the loop's own steps.
            for (std::size_t i = 0; i < 16; i += 2) {
                ++counts[data[at + i]];
                ++second[data[at + i + 1]];
            }
            literals += 16;
            at += 16;
            continue;
        }
        literal(static_cast<std::size_t>(std::countr_zero(mask)));
        run(runLength(data, at, size, data[at - 1]));
    }
#endif
    while (at < size) {
        const std::uint8_t previous = data[at - 1];
        if (data[at] == previous) {
            const std::size_t length = runLength(data, at, size, previous);
            if (length >= shortestRun) {
                run(length);
                continue;
            }
        }
        literal(1);
    }
    for (int value = 0; value < 256; ++value) counts[value] += second[value];
    tokens.push_back(Token(literals << runBits));
}

// Huffman code lengths of at most limit bits for the symbols' counts; symbols never
// used get none. At least two symbols get a length, so the code is always complete,
// which every inflater accepts.
template <std::size_t N>
void buildLengths(std::array<std::uint32_t, N> counts, int limit, std::array<std::uint8_t, N>& lengths) {
    lengths.fill(0);
    int used = 0;
    for (std::uint32_t count : counts) used += count > 0;
    for (std::size_t symbol = 0; used < 2 && symbol < N; ++symbol)
        if (counts[symbol] == 0) counts[symbol] = 1, ++used;

    for (;;) {
        // Leaves sorted by count; internal nodes are made in order of weight, so the two
        // lightest are always at the fronts of the two queues.
        // Sorted as one key each, the count above the symbol: by count, then by symbol.
        std::array<std::uint64_t, N> keys{};
        int leafCount = 0;
        for (std::size_t symbol = 0; symbol < N; ++symbol)
            if (counts[symbol] > 0) keys[leafCount++] = std::uint64_t(counts[symbol]) << 16 | symbol;
        std::sort(keys.begin(), keys.begin() + leafCount);
        std::array<std::uint16_t, N> leaves{};
        for (int i = 0; i < leafCount; ++i) leaves[i] = std::uint16_t(keys[i] & 0xFFFF);
        // Nodes 0..leafCount-1 are the leaves in sorted order, the rest internal.
        std::array<std::uint64_t, 2 * N> weight{};
        std::array<std::uint16_t, 2 * N> parent{};
        for (int i = 0; i < leafCount; ++i) weight[i] = counts[leaves[i]];
        int nextLeaf = 0, nextInternal = leafCount, made = leafCount;
        const auto lightest = [&]() {
            if (nextLeaf < leafCount && (nextInternal >= made || weight[nextLeaf] <= weight[nextInternal]))
                return nextLeaf++;
            return nextInternal++;
        };
        for (int i = 0; i < leafCount - 1; ++i) {
            const int a = lightest(), b = lightest();
            weight[made] = weight[a] + weight[b];
            parent[a] = parent[b] = std::uint16_t(made);
            ++made;
        }
        // Depths from the root down: a node's parent is always made after it.
        const int root = made - 1;
        std::array<std::uint8_t, 2 * N> depth{};
        int deepest = 0;
        for (int node = root - 1; node >= 0; --node) {
            depth[node] = std::uint8_t(depth[parent[node]] + 1);
            if (node < leafCount) deepest = std::max<int>(deepest, depth[node]);
        }
        if (deepest <= limit) {
            for (int i = 0; i < leafCount; ++i) lengths[leaves[i]] = depth[i];
            return;
        }
        // Too deep: flatten the counts and build again. Halving keeps every used symbol
        // used and reaches a short enough tree within a few rounds.
        for (std::uint32_t& count : counts)
            if (count > 0) count = (count >> 1) | 1;
    }
}

// Canonical codes for the lengths, bit-reversed for a writer that fills bytes from
// their low bit.
template <std::size_t N>
void buildCodes(const std::array<std::uint8_t, N>& lengths, std::array<std::uint16_t, N>& codes) {
    std::array<int, maxCodeLength + 2> perLength{};
    for (std::uint8_t length : lengths) ++perLength[length];
    perLength[0] = 0;
    std::array<int, maxCodeLength + 2> next{};
    int code = 0;
    for (int length = 1; length <= maxCodeLength; ++length) {
        code = (code + perLength[length - 1]) << 1;
        next[length] = code;
    }
    for (std::size_t symbol = 0; symbol < N; ++symbol) {
        const int length = lengths[symbol];
        codes[symbol] = 0;
        if (length == 0) continue;
        const unsigned value = unsigned(next[length]++);
        unsigned reversed = 0;
        for (int bit = 0; bit < length; ++bit) reversed |= ((value >> bit) & 1u) << (length - 1 - bit);
        codes[symbol] = std::uint16_t(reversed);
    }
}

// Bits into bytes, low bit first, into a buffer sized beforehand with 8 bytes to
// spare. Up to 56 bits may be added between two flushes.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : m_out(out) {}

    void add(std::uint64_t value, int count) {
        m_bits |= value << m_count;
        m_count += count;
    }

    // Writes out the whole bytes held: always eight, of which the next flush
    // overwrites those not yet whole. At most 63 bits are held (56 added to the 7 a
    // flush leaves), so at most seven whole bytes go and the shift stays below 64.
    void flush() {
        std::memcpy(m_out, &m_bits, 8);
        const int whole = m_count >> 3;
        m_out += whole;
        m_bits >>= whole * 8;
        m_count &= 7;
    }

    void put(std::uint64_t value, int count) {
        add(value, count);
        flush();
    }

    // Pads to the next byte boundary; the end of what was written.
    std::uint8_t* align() {
        flush();
        if (m_count > 0) {
            ++m_out;
            m_bits = 0;
            m_count = 0;
        }
        return m_out;
    }

private:
    std::uint8_t* m_out;
    std::uint64_t m_bits = 0;
    int m_count = 0;
};

struct CodeLengthItem {
    std::uint8_t symbol;
    std::uint8_t extra;
};

// The litlen and distance lengths as one sequence, shortened with the repeat symbols
// 16 (the previous length 3 to 6 times), 17 (3 to 10 zeros) and 18 (11 to 138 zeros).
int runLengthCoded(const std::uint8_t* lengths, int count, std::array<CodeLengthItem, 320>& items) {
    int made = 0;
    for (int at = 0; at < count;) {
        const std::uint8_t length = lengths[at];
        int repeats = 1;
        while (at + repeats < count && lengths[at + repeats] == length) ++repeats;
        at += repeats;
        if (length == 0) {
            while (repeats >= 11) {
                const int taken = std::min(repeats, 138);
                items[made++] = {18, std::uint8_t(taken - 11)};
                repeats -= taken;
            }
            if (repeats >= 3) {
                items[made++] = {17, std::uint8_t(repeats - 3)};
                repeats = 0;
            }
        } else {
            items[made++] = {length, 0};
            --repeats;
            while (repeats >= 3) {
                const int taken = std::min(repeats, 6);
                items[made++] = {16, std::uint8_t(taken - 3)};
                repeats -= taken;
            }
        }
        while (repeats-- > 0) items[made++] = {length, 0};
    }
    return made;
}

constexpr int codeLengthExtraBits(int symbol) {
    return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

void appendStored(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    // Not final, type 0, then padding to the byte: a zero byte, then the length and its
    // complement.
    const std::uint8_t header[5] = {0x00, std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(~size),
                                    std::uint8_t(~size >> 8)};
    out.insert(out.end(), header, header + 5);
    out.insert(out.end(), data, data + size);
}

// One block holding data, coded with its own Huffman codes, or stored when that is
// no larger. Ends byte-aligned.
void appendBlock(const std::uint8_t* data, std::size_t size, std::vector<Token>& tokens,
                 std::vector<std::uint8_t>& out) {
    std::array<std::uint32_t, litLenSymbols> counts{};
    tokenize(data, size, tokens, counts);
    const std::uint64_t runs = tokens.size() - 1;
    counts[endOfBlock] = 1;

    std::array<std::uint8_t, litLenSymbols> lengths;
    buildLengths(counts, maxCodeLength, lengths);
    std::array<std::uint16_t, litLenSymbols> codes;
    buildCodes(lengths, codes);

    int litLenCount = litLenSymbols;
    while (litLenCount > 257 && lengths[litLenCount - 1] == 0) --litLenCount;
    // Runs are all at distance 1, distance code 0. Codes 0 and 1 both get one bit, so
    // the distance code is complete.
    constexpr int distanceCount = 2;
    std::array<std::uint8_t, litLenSymbols + distanceCount> sequence{};
    std::copy(lengths.begin(), lengths.begin() + litLenCount, sequence.begin());
    sequence[litLenCount] = sequence[litLenCount + 1] = 1;

    std::array<CodeLengthItem, 320> items;
    const int itemCount = runLengthCoded(sequence.data(), litLenCount + distanceCount, items);
    std::array<std::uint32_t, codeLengthSymbols> itemCounts{};
    for (int i = 0; i < itemCount; ++i) ++itemCounts[items[i].symbol];
    std::array<std::uint8_t, codeLengthSymbols> itemLengths;
    buildLengths(itemCounts, maxCodeLengthCodeLength, itemLengths);
    std::array<std::uint16_t, codeLengthSymbols> itemCodes;
    buildCodes(itemLengths, itemCodes);
    int orderCount = codeLengthSymbols;
    while (orderCount > 4 && itemLengths[codeLengthOrder[orderCount - 1]] == 0) --orderCount;

    // The block's exact size, to choose between coding and storing and to size the output.
    std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * std::uint64_t(orderCount);
    for (int i = 0; i < itemCount; ++i)
        bits += itemLengths[items[i].symbol] + codeLengthExtraBits(items[i].symbol);
    for (int symbol = 0; symbol < litLenSymbols; ++symbol)
        bits += std::uint64_t(counts[symbol]) * lengths[symbol];
    // Extra length bits, and one distance bit, per run: counted again from the symbols.
    for (int code = 0; code < 29; ++code) {
        const std::uint32_t count = counts[257 + code];
        if (count == 0) continue;
        const int extraBits = code >= 8 && code < 28 ? (code - 4) / 4 : 0;
        bits += std::uint64_t(count) * std::uint64_t(extraBits);
    }
    bits += runs;
    const std::uint64_t storedBytes = 5 + size;
    if ((bits + 7) / 8 >= storedBytes) return appendStored(data, size, out);

    const std::size_t start = out.size();
    // Room for the coded bits and the empty stored block after them, plus a word of
    // slack for the writer's last store.
    out.resize(start + std::size_t((bits + 7) / 8) + 5 + 8);
    BitWriter writer(out.data() + start);
    writer.put(0b100, 3);  // not final, type 2: dynamic codes
    writer.put(std::uint32_t(litLenCount - 257), 5);
    writer.put(distanceCount - 1, 5);
    writer.put(std::uint32_t(orderCount - 4), 4);
    for (int i = 0; i < orderCount; ++i) writer.put(itemLengths[codeLengthOrder[i]], 3);
    for (int i = 0; i < itemCount; ++i) {
        const CodeLengthItem& item = items[i];
        writer.put(itemCodes[item.symbol], itemLengths[item.symbol]);
        if (const int extraBits = codeLengthExtraBits(item.symbol)) writer.put(item.extra, extraBits);
    }
    const std::uint8_t* next = data;
    for (const Token token : tokens) {
        const std::uint8_t* end = next + (token >> runBits);
        // Three literals of at most 15 bits fit between two flushes.
        for (; next + 3 <= end; next += 3) {
            writer.add(codes[next[0]], lengths[next[0]]);
            writer.add(codes[next[1]], lengths[next[1]]);
            writer.add(codes[next[2]], lengths[next[2]]);
            writer.flush();
        }
        for (; next < end; ++next) writer.put(codes[*next], lengths[*next]);
        if (const std::size_t length = token & ((1u << runBits) - 1)) {
            const LengthCode& code = lengthCodes[length];
            // The length's code, its extra bits, then distance code 0 in one bit.
            writer.put(codes[code.symbol] | (std::uint32_t(code.extra) << lengths[code.symbol]),
                       lengths[code.symbol] + code.extraBits + 1);
            next += length;
        }
    }
    writer.put(codes[endOfBlock], lengths[endOfBlock]);
    // An empty stored block brings the stream to a byte boundary.
    writer.put(0, 3);
    std::uint8_t* end = writer.align();
    const std::uint8_t empty[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(end, empty, 4);
    end += 4;
    out.resize(std::size_t(end - out.data()));
}

}  // namespace

void RunDeflater::compressPiece(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    std::vector<Token> tokens;
    compressPiece(data, out, tokens);
}

void RunDeflater::compressPiece(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out,
                                std::vector<std::uint32_t>& tokens) {
    for (std::size_t at = 0; at < data.size(); at += blockBytes)
        appendBlock(data.data() + at, std::min(blockBytes, data.size() - at), tokens, out);
}
