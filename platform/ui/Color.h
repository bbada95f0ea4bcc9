#pragma once

#include <cmath>
#include <cstdint>

// A colour in the sRGB space with components from 0 to 1.
//
// Palettes make their colours from 8-bit values divided by 255; the components are
// kept exactly as given, and red8() and friends give the 8-bit values back.
class Color {
public:
    enum class RGBColorSpace { sRGB };

    constexpr Color() = default;
    constexpr Color(RGBColorSpace space, double red, double green, double blue, double opacity = 1)
        : m_space(space), m_red(red), m_green(green), m_blue(blue), m_opacity(opacity) {}

    // Shorthand for Color(.sRGB, red: r / 255, green: g / 255, blue: b / 255, opacity: 1).
    static constexpr Color rgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return Color(RGBColorSpace::sRGB, r / 255.0, g / 255.0, b / 255.0, 1);
    }
    static constexpr Color clear() { return Color(RGBColorSpace::sRGB, 0, 0, 0, 0); }

    // The same colour with its opacity multiplied by the given factor.
    constexpr Color opacity(double factor) const {
        Color copy = *this;
        copy.m_opacity = m_opacity * factor;
        return copy;
    }

    constexpr RGBColorSpace space() const { return m_space; }
    constexpr double red() const { return m_red; }
    constexpr double green() const { return m_green; }
    constexpr double blue() const { return m_blue; }
    constexpr double alpha() const { return m_opacity; }

    int red8() const { return static_cast<int>(std::lround(m_red * 255)); }
    int green8() const { return static_cast<int>(std::lround(m_green * 255)); }
    int blue8() const { return static_cast<int>(std::lround(m_blue * 255)); }

    constexpr bool operator==(const Color&) const = default;

private:
    RGBColorSpace m_space = RGBColorSpace::sRGB;
    double m_red = 0;
    double m_green = 0;
    double m_blue = 0;
    double m_opacity = 1;
};
