#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"

#include <cstdint>
#include <string>
#include <vector>

// Encodes a frame drawn in bands into an 8-bit RGBA PNG as the bands arrive, so the
// frame's pixels are never held whole.
//
// Rows come in cairo's premultiplied ARGB32 words and are written with straight alpha,
// rounded to the nearest value. Every row is Paeth-filtered, which turns flat colours
// and smooth gradients into runs of zeros whatever their direction, and each band
// becomes one piece of the stream (RunDeflater) in an IDAT chunk of its own.
class PngBandEncoder {
public:
    PngBandEncoder(int width, int height);

    // The next rows of the frame, top down: count rows of width words, stride bytes
    // apart. False, with the reason in error(), when memory runs out or more rows come
    // than the frame has.
    bool addRows(const std::uint8_t* pixels, int stride, int count);

    // The PNG, once every row has come.
    Expected<Data> finish();

private:
    void appendChunk(const char type[4], const std::uint8_t* data, std::size_t size);
    void endChunk(std::size_t start);

    int m_width;
    int m_height;
    int m_rowsDone = 0;
    std::uint32_t m_adler = 1;
    std::vector<std::uint8_t> m_lastRow;        // the last row given, premultiplied
    std::vector<std::uint8_t> m_straightAbove;  // the row above, straight RGBA
    std::vector<std::uint8_t> m_straight;       // the row being filtered, straight RGBA
    std::vector<std::uint8_t> m_filtered;       // one band's filtered rows
    std::vector<std::uint8_t> m_output;
    std::string m_error;
};
