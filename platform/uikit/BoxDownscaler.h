#pragma once

#include "platform/uikit/Bitmap.h"
#include "platform/uikit/PixelSize.h"

#include <cstdint>
#include <vector>

// Shrinks an image while its rows arrive, so that the full-size image is never held:
// each output pixel is the average of the block of source pixels that maps onto it.
//
// Rows come in top to bottom (Order::sequential), and then only one output row of sums
// is kept; or pass by pass, as interlaced images deliver them (Order::passes), each pass
// a regular grid of the pixels, its rows top to bottom. Then too one output row of sums
// is kept: as a pass finishes a row of blocks, its average is merged into the output's
// pixels, weighted by how many source pixels earlier passes put there, so the output
// itself is the only other memory. Each merge rounds to 8 bits, which keeps the result
// within one level of the exact average. In sequential order the output may also be
// handed out a row at a time as each is finished (Keep::lastRow), so that only one row
// of it is ever held.
class BoxDownscaler {
public:
    enum class Order { sequential, passes };
    enum class Keep { everyRow, lastRow };

    // The source pixels one pass delivers: rows firstRow, firstRow + rowStep, ..., and of
    // each the columns firstColumn, firstColumn + columnStep, ...
    struct Pass {
        int firstRow;
        int rowStep;
        int firstColumn;
        int columnStep;
    };

    // The largest block an output pixel may average on each side, so that the 32-bit
    // sums of 8-bit values cannot overflow: 4096 × 4096 × 255 < 2^32.
    static constexpr int maxBlockSide = 4096;

    // The output is clamped to what maxBlockSide allows and to the source size.
    BoxDownscaler(PixelSize source, PixelSize output, Order order, Keep keep = Keep::everyRow);

    // The output size a downscaler made with these sizes gives, without making one
    // (which would allocate its output).
    static PixelSize outputSizeFor(PixelSize source, PixelSize output);

    PixelSize outputSize() const { return m_output; }

    // In Order::passes, before the rows of each pass.
    void beginPass(Pass pass);

    // Adds `count` straight 8-bit RGBA pixels of source row y, found at source columns
    // firstX, firstX + step, and so on (in Order::passes, those of the current pass).
    void addPixels(int y, const std::uint8_t* rgba, int firstX, int step, int count);

    // The output, once every source pixel has been added exactly once.
    Bitmap finish();

    // With Keep::lastRow: how many output rows are finished, and the last of them.
    int finishedRows() const { return m_finishedRows; }
    const std::uint8_t* lastRow() const { return m_bitmap.rowBytes(0); }

private:
    void flushRow(int outputY, const std::uint32_t* sums);
    // Merges the pending sums of the current pass into output row m_pendingRow.
    void mergePending();

    PixelSize m_source;
    PixelSize m_output;
    Order m_order;
    Keep m_keep;
    int m_finishedRows = 0;
    std::vector<int> m_outputColumn;    // output column of each source column
    std::vector<int> m_columnCount;     // source columns that fall on each output column
    std::vector<std::uint32_t> m_sums;  // premultiplied A, R, G, B per output pixel of a row
    // In Order::passes: for each pass so far, how many of its source rows fall on each
    // output row and how many of its columns on each output column.
    std::vector<std::vector<int>> m_passRows;
    std::vector<std::vector<int>> m_passColumns;
    int m_pendingRow = -1;
    Bitmap m_bitmap;
};
