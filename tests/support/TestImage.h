#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// One pixel with straight (not premultiplied) 8-bit components.
struct Pixel {
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;
    bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Pixel& pixel);

// A decoded image for tests to sample and compare, held as cairo holds pixels:
// 32-bit premultiplied ARGB, one word per pixel, rows top to bottom.
class TestImage {
public:
    TestImage() = default;
    TestImage(int width, int height);

    static Expected<TestImage> fromPNG(const Data& png);
    static Expected<TestImage> readPNG(const std::string& path);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool empty() const { return m_width == 0 || m_height == 0; }

    // The pixel at device coordinates; outside the image, a transparent pixel.
    Pixel pixel(int x, int y) const;
    // The pixel under a point of a surface drawn at the given scale.
    Pixel pixelAtPoint(double x, double y, double scale) const;
    // How many pixels of the device rectangle have any ink (alpha above zero).
    int inkedPixels(int x, int y, int width, int height) const;

    std::uint32_t word(int x, int y) const { return m_words[static_cast<std::size_t>(y) * m_width + x]; }
    void setWord(int x, int y, std::uint32_t value) {
        m_words[static_cast<std::size_t>(y) * m_width + x] = value;
    }

    Expected<Data> pngData() const;
    Status writePNG(const std::string& path) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint32_t> m_words;
};
