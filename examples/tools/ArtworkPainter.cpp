#include "examples/tools/ArtworkPainter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;

double smoothstep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Coverage of a shape by a pixel from its signed distance in pixels: a one-pixel ramp
// across the edge, which is what antialiasing of a straight edge amounts to.
double coverage(double signedDistance) {
    return std::clamp(0.5 - signedDistance, 0.0, 1.0);
}

// SplitMix64: a small, well-mixed sequence, so that nearby seeds still differ.
std::uint64_t nextRandom(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double unitRandom(std::uint64_t& state) {
    return double(nextRandom(state) >> 11) / double(1ull << 53);
}

}  // namespace

ArtworkPainter::ArtworkPainter(Options options) : m_options(options) {
    const auto hex = [](std::uint32_t value) {
        return RGB{(value >> 16 & 0xFF) / 255.0, (value >> 8 & 0xFF) / 255.0, (value & 0xFF) / 255.0};
    };
    // from: the upper-left corner; to: the lower right; glow: the light behind the rings;
    // ink: rings and bars.
    const Scheme schemes[] = {
        {hex(0x0D4352), hex(0x3FAE84), hex(0x8FE3C2), hex(0xEAF8F1)},
        {hex(0x1F1D57), hex(0x7358CF), hex(0xB9A6FF), hex(0xF1ECFF)},
        {hex(0x6E1F33), hex(0xEE8648), hex(0xFFC59A), hex(0xFFF2E8)},
        {hex(0x0A3764), hex(0x36A0D4), hex(0x9ADBFF), hex(0xEAF6FF)},
    };
    m_scheme = schemes[options.seed % 4];
    m_unit = std::max(1, std::min(options.width, options.height));

    std::uint64_t state = options.seed * 0x2545F4914F6CDD1Dull + 1;
    m_ringX = options.width * (0.70 + 0.06 * unitRandom(state));
    m_ringY = options.height * (0.26 + 0.06 * unitRandom(state));
    // A bell-shaped envelope, loudest in the middle, with a seeded jitter on each bar so
    // that the row reads as a waveform rather than a curve.
    const double phase = unitRandom(state) * 2 * pi;
    for (int i = 0; i < barCount; ++i) {
        const double across = (i - (barCount - 1) / 2.0) / ((barCount - 1) / 2.0);
        const double envelope = std::exp(-2.2 * across * across);
        const double wave = 0.55 + 0.45 * std::abs(std::sin(phase + i * 1.7));
        const double jitter = 0.85 + 0.3 * unitRandom(state);
        m_barHeights[i] = std::max(0.06, envelope * wave * jitter);
    }
}

RGBA8 ArtworkPainter::colorAt(int px, int py) const {
    const double x = px + 0.5;
    const double y = py + 0.5;
    const double width = m_options.width;
    const double height = m_options.height;

    // 1. The diagonal gradient, eased so that neither corner looks flat.
    const double t = smoothstep(0, 1, (x / width + y / height) / 2);
    RGB color{m_scheme.from.red + (m_scheme.to.red - m_scheme.from.red) * t,
              m_scheme.from.green + (m_scheme.to.green - m_scheme.from.green) * t,
              m_scheme.from.blue + (m_scheme.to.blue - m_scheme.from.blue) * t};
    const auto over = [&](const RGB& layer, double alpha) {
        color.red += (layer.red - color.red) * alpha;
        color.green += (layer.green - color.green) * alpha;
        color.blue += (layer.blue - color.blue) * alpha;
    };

    // 2. A soft glow around the rings' centre.
    const double distance = std::hypot(x - m_ringX, y - m_ringY);
    over(m_scheme.glow, 0.45 * std::exp(-std::pow(distance / (0.42 * m_unit), 2)));

    // 3. Concentric rings, fainter as they spread.
    const double stroke = 0.011 * m_unit;
    for (int k = 0; k < 6; ++k) {
        const double radius = m_unit * (0.08 + 0.085 * k);
        const double ring = coverage(std::abs(distance - radius) - stroke / 2);
        if (ring > 0) over(m_scheme.ink, ring * (0.42 - 0.06 * k));
    }

    // 4. Sound-wave bars around a baseline in the lower third, with round caps.
    const double barPitch = 0.042 * m_unit;
    const double barRadius = 0.013 * m_unit;
    const double baseline = height - 0.24 * m_unit;
    const double firstX = width / 2 - barPitch * (barCount - 1) / 2;
    const int nearest = int(std::lround((x - firstX) / barPitch));
    for (int i = std::max(0, nearest - 1); i <= std::min(barCount - 1, nearest + 1); ++i) {
        const double halfHeight = std::max(barRadius, m_barHeights[i] * 0.15 * m_unit);
        const double dx = std::abs(x - (firstX + i * barPitch));
        const double dy = std::max(0.0, std::abs(y - baseline) - (halfHeight - barRadius));
        const double bar = coverage(std::hypot(dx, dy) - barRadius);
        if (bar > 0) over(m_scheme.ink, 0.92 * bar);
    }

    // 5. A light vignette that settles the edges.
    const double cx = x / width - 0.5;
    const double cy = y / height - 0.5;
    const double vignette = 1 - 0.18 * smoothstep(0.25, 0.75, std::sqrt(cx * cx + cy * cy));
    // 6. Grain, from a hash of the position so that any pixel can be painted alone.
    std::uint64_t state =
        (std::uint64_t(std::uint32_t(py)) << 32 | std::uint32_t(px)) ^ m_options.seed * 0x9E37ull;
    const double amplitude = m_options.grain * 24 / 255.0;
    const auto channel = [&](double c) {
        const double noise = amplitude > 0 ? (unitRandom(state) * 2 - 1) * amplitude : 0;
        return std::uint8_t(std::lround(std::clamp(c * vignette + noise, 0.0, 1.0) * 255));
    };
    return {channel(color.red), channel(color.green), channel(color.blue), 255};
}

Bitmap ArtworkPainter::paint() const {
    return Bitmap::generated(m_options.width, m_options.height,
                             [this](int x, int y) { return colorAt(x, y); });
}
