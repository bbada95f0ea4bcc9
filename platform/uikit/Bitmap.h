#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// One colour with straight (not premultiplied) 8-bit sRGB components.
struct RGBA8 {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    bool operator==(const RGBA8&) const = default;
};

// Decoded pixels in cairo's CAIRO_FORMAT_ARGB32 layout: each pixel is one native-endian
// 32-bit word holding premultiplied alpha, red, green and blue from the high byte down,
// rows are `stride` bytes apart. A renderer can hand `pixels` straight to
// cairo_image_surface_create_for_data with this width, height and stride.
struct Bitmap {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes from one row to the next; width * 4 for the bitmaps made here
    std::vector<std::uint8_t> pixels;

    // A bitmap of the given size with every pixel transparent black. The stride is
    // width * 4, which is what cairo asks of ARGB32 surfaces (a multiple of 4 bytes).
    static Bitmap blank(int width, int height);
    // A bitmap whose pixels are computed one by one, row by row from the top.
    static Bitmap generated(int width, int height, const std::function<RGBA8(int x, int y)>& colorAt);

    // Stores one pixel from straight components, premultiplying them.
    void setPixel(int x, int y, RGBA8 color);
    // The stored premultiplied word of one pixel: 0xAARRGGBB.
    std::uint32_t argbAt(int x, int y) const;
    // One pixel with premultiplication undone (rounded to the nearest 8-bit value).
    RGBA8 pixel(int x, int y) const;

    std::uint8_t* rowBytes(int y) { return pixels.data() + std::size_t(y) * std::size_t(stride); }
    const std::uint8_t* rowBytes(int y) const { return pixels.data() + std::size_t(y) * std::size_t(stride); }

    bool operator==(const Bitmap&) const = default;
};

// Packing and unpacking the premultiplied word, shared by the codecs. The words are
// copied in and out of the byte rows with memcpy, which compiles to one move and keeps
// clear of aliasing the bytes as 32-bit integers.
std::uint32_t premultipliedARGB(RGBA8 color);
RGBA8 unpremultiplied(std::uint32_t argb);
std::uint32_t loadPixelWord(const std::uint8_t* at);
void storePixelWord(std::uint8_t* at, std::uint32_t argb);
