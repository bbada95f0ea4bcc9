#pragma once

#include "platform/foundation/Data.h"
#include "platform/uikit/Bitmap.h"

#include <cstdint>
#include <functional>
#include <string>

// Images made in the test, through the libraries' own encoders, so that no fixture file
// is needed and every colour type and layout the decoders handle can be reached.
using ColorAt = std::function<RGBA8(int x, int y)>;

// Smooth horizontal and vertical ramps with an alpha ramp: every pixel differs from
// its neighbours, so misplaced rows or columns show.
RGBA8 ramps(int x, int y);

struct PngOptions {
    int colorType = 6;  // PNG_COLOR_TYPE_RGBA
    int bitDepth = 8;
    bool interlaced = false;
};
Data pngFixture(int width, int height, const ColorAt& colorAt, PngOptions options = {});

struct JpegOptions {
    enum class Colors { rgb, gray, cmyk };
    Colors colors = Colors::rgb;
    bool progressive = false;
};
Data jpegFixture(int width, int height, const ColorAt& colorAt, JpegOptions options = {});

enum class WebpKind { lossy, lossless };
Data webpFixture(int width, int height, const ColorAt& colorAt, WebpKind kind);

// Bytes edited in place: the first `count` bytes, or one byte replaced.
Data prefix(const Data& data, std::size_t count);
// The offset of the first occurrence of `marker` in the bytes.
std::size_t find(const Data& data, const std::string& marker);

// The CRC that closes every PNG chunk, over its type and data.
std::uint32_t pngCRC(const std::uint8_t* bytes, std::size_t length);
