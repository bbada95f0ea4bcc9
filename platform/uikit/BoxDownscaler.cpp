/*
 * Averages blocks of source pixels into a smaller bitmap as rows arrive. addPixels() adds
 * premultiplied channels to one row of sums. In sequential order flushRow() divides them once a
 * block's last row is in; in pass order mergePending() blends them into the output when the output
 * row changes, a new pass begins or finish() is called. When the output is as large as the source,
 * pixels are stored directly and no sums are used.
 */
#include "platform/uikit/BoxDownscaler.h"

#include <algorithm>

namespace {

// Rounds down, with a 64-bit product so large sides cannot overflow. Shrinking 10 to 4 sends
// sources 0 to 9 to 0, 0, 0, 1, 1, 2, 2, 2, 3, 3, so blocks differ in size.
int mapped(int source, int sourceSide, int outputSide) {
    return int(std::int64_t{source} * outputSide / sourceSide);
}

// Source rows that fall on output row outputY.
int rowCount(int outputY, int sourceSide, int outputSide) {
    // The first source row of a block is the smallest y with y * output / source >= outputY.
    const auto first = [&](int row) {
        // Division rounded up, the inverse of mapped(): for 10 to 4 the blocks start at 0, 3, 5
        // and 8, giving row counts 3, 2, 3 and 2.
        return int((std::int64_t{row} * sourceSide + outputSide - 1) / outputSide);
    };
    return std::min(first(outputY + 1), sourceSide) - first(outputY);
}

}  // namespace

PixelSize BoxDownscaler::outputSizeFor(PixelSize source, PixelSize output) {
    const auto clampSide = [](int wanted, int sourceSide) {
        // The fewest output pixels that keep a block within maxBlockSide: a side of 10000 needs
        // (10000 + 4095) / 4096 = 3, even if 1 was wanted. Source sides must be at least 1, or the
        // clamp's bounds would cross.
        const int fewest = (sourceSide + maxBlockSide - 1) / maxBlockSide;
        return std::clamp(wanted, std::max(1, fewest), sourceSide);
    };
    return {clampSide(output.width, source.width), clampSide(output.height, source.height)};
}

// Pass order overrides lastRow, because later passes return to output rows that earlier ones have
// already filled.
BoxDownscaler::BoxDownscaler(PixelSize source, PixelSize output, Order order, Keep keep)
    : m_source(source), m_order(order), m_keep(order == Order::sequential ? keep : Keep::everyRow) {
    m_output = outputSizeFor(source, output);
    m_bitmap = Bitmap::blank(m_output.width, m_keep == Keep::lastRow ? 1 : m_output.height);
    if (m_output == m_source) return;

    m_outputColumn.resize(std::size_t(source.width));
    m_columnCount.assign(std::size_t(m_output.width), 0);
    for (int x = 0; x < source.width; ++x) {
        m_outputColumn[std::size_t(x)] = mapped(x, source.width, m_output.width);
        ++m_columnCount[std::size_t(m_outputColumn[std::size_t(x)])];
    }
    m_sums.assign(std::size_t(m_output.width) * 4, 0);
}

void BoxDownscaler::beginPass(Pass pass) {
    if (m_order != Order::passes || m_output == m_source) return;
    // Must come before the new counts are appended, since mergePending() takes the last entry as
    // the pass its sums belong to.
    mergePending();
    std::vector<int>& rows = m_passRows.emplace_back(std::size_t(m_output.height), 0);
    for (int y = pass.firstRow; y < m_source.height; y += pass.rowStep)
        ++rows[std::size_t(mapped(y, m_source.height, m_output.height))];
    std::vector<int>& columns = m_passColumns.emplace_back(std::size_t(m_output.width), 0);
    for (int x = pass.firstColumn; x < m_source.width; x += pass.columnStep)
        ++columns[std::size_t(m_outputColumn[std::size_t(x)])];
}

void BoxDownscaler::mergePending() {
    if (m_pendingRow < 0) return;
    const std::size_t current = m_passRows.size() - 1;
    const std::size_t y = std::size_t(m_pendingRow);
    std::uint8_t* row = m_bitmap.rowBytes(m_pendingRow);
    for (int x = 0; x < m_output.width; ++x) {
        const std::size_t column = std::size_t(x);
        // Pixels this pass puts in the block: its rows there times its columns there. The count
        // covers the whole pass, so a block row must be merged only after all of the pass's rows
        // for it have arrived.
        const std::uint64_t added =
            std::uint64_t(m_passRows[current][y]) * std::uint64_t(m_passColumns[current][column]);
        // A sparse pass can miss a block entirely. Skipping it keeps the stored pixel and avoids
        // dividing by zero when no earlier pass reached it either.
        if (added == 0) continue;
        std::uint64_t before = 0;
        for (std::size_t pass = 0; pass < current; ++pass)
            before += std::uint64_t(m_passRows[pass][y]) * std::uint64_t(m_passColumns[pass][column]);
        const std::uint32_t word = loadPixelWord(row + x * 4);
        const std::uint32_t* cell = m_sums.data() + column * 4;
        const std::uint64_t total = before + added;
        const auto merged = [&](int channel, int shift) {
            const std::uint64_t average = word >> shift & 0xFF;
            // Weights the stored average by its pixel count. One earlier pixel of 100 and three
            // new ones summing to 600 give (100 + 600 + 2) / 4 = 175.
            return std::uint32_t((average * before + cell[channel] + total / 2) / total);
        };
        storePixelWord(row + x * 4,
                       merged(0, 24) << 24 | merged(1, 16) << 16 | merged(2, 8) << 8 | merged(3, 0));
    }
    std::fill(m_sums.begin(), m_sums.end(), 0);
    m_pendingRow = -1;
}

void BoxDownscaler::addPixels(int y, const std::uint8_t* rgba, int firstX, int step, int count) {
    if (m_output == m_source) {
        std::uint8_t* row = m_bitmap.rowBytes(m_keep == Keep::lastRow ? 0 : y);
        for (int i = 0, x = firstX; i < count; ++i, x += step, rgba += 4)
            storePixelWord(row + x * 4, premultipliedARGB({rgba[0], rgba[1], rgba[2], rgba[3]}));
        if (m_order == Order::sequential) m_finishedRows = y + 1;
        return;
    }

    const int outputY = mapped(y, m_source.height, m_output.height);
    // A new output row means the previous one has all this pass will give it, which holds because
    // a pass's rows come top to bottom.
    if (m_order == Order::passes && outputY != m_pendingRow) {
        mergePending();
        m_pendingRow = outputY;
    }
    std::uint32_t* sums = m_sums.data();
    for (int i = 0, x = firstX; i < count; ++i, x += step, rgba += 4) {
        // Premultiplying before summing keeps the colour of transparent pixels out of the average:
        // opaque red and transparent white give half-transparent red, 0x80800000.
        const std::uint32_t word = premultipliedARGB({rgba[0], rgba[1], rgba[2], rgba[3]});
        std::uint32_t* cell = sums + std::size_t(m_outputColumn[std::size_t(x)]) * 4;
        cell[0] += word >> 24;
        cell[1] += word >> 16 & 0xFF;
        cell[2] += word >> 8 & 0xFF;
        cell[3] += word & 0xFF;
    }
    // In sequential order an output row is complete after its last source row.
    const bool lastOfBlock =
        y + 1 == m_source.height || mapped(y + 1, m_source.height, m_output.height) != outputY;
    // The flush follows the call that brings the block's last row, so in sequential order each
    // source row must arrive whole in one call.
    if (m_order == Order::sequential && lastOfBlock) {
        flushRow(outputY, sums);
        std::fill(m_sums.begin(), m_sums.end(), 0);
    }
}

void BoxDownscaler::flushRow(int outputY, const std::uint32_t* sums) {
    const std::uint32_t rows = std::uint32_t(rowCount(outputY, m_source.height, m_output.height));
    std::uint8_t* row = m_bitmap.rowBytes(m_keep == Keep::lastRow ? 0 : outputY);
    for (int x = 0; x < m_output.width; ++x) {
        const std::uint32_t* cell = sums + std::size_t(x) * 4;
        // Never zero, as the output is no larger than the source. At the largest block, the sum
        // plus count / 2 still fits in 32 bits.
        const std::uint32_t count = rows * std::uint32_t(m_columnCount[std::size_t(x)]);
        const auto average = [&](int channel) { return (cell[channel] + count / 2) / count; };
        storePixelWord(row + x * 4, average(0) << 24 | average(1) << 16 | average(2) << 8 | average(3));
    }
    m_finishedRows = outputY + 1;
}

// Pass order still holds the last row of blocks in its sums, while sequential order has flushed
// everything. The bitmap is moved out, so call this once, after any use of lastRow().
Bitmap BoxDownscaler::finish() {
    if (m_order == Order::passes) mergePending();
    return std::move(m_bitmap);
}
