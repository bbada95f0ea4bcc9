#include "platform/layout/SymbolMetrics.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Measured against the system font's cap height (about 0.7 of the size): the playback
// triangles and bars are a little taller than a capital letter and hang slightly
// below the baseline; the paired triangles are wider than high.
//
// The triangle glyphs' boxes hold a margin behind the ink, so that the centre of the
// ink's area, not of its outline, is the box's centre: the play triangle's ink is 0.80
// wide and its centre of area a third of the way in, which takes a box of 0.80 × 4/3;
// the paired triangles' 1.30 of ink take 1.30 × 7/6, and a triangle with its bar 1.00 of
// ink about 1.07.
constexpr std::array<std::pair<std::string_view, SymbolMetrics>, 8> table{{
    {"play.fill", {1.07, 0.92, 0.08}},
    {"pause.fill", {0.70, 0.88, 0.07}},
    {"backward.end.fill", {1.07, 0.74, 0.04}},
    {"forward.end.fill", {1.07, 0.74, 0.04}},
    {"backward.fill", {1.52, 0.72, 0.04}},
    {"forward.fill", {1.52, 0.72, 0.04}},
    {"waveform", {1.10, 1.00, 0.12}},
    {"dot.radiowaves.left.and.right", {1.50, 0.96, 0.10}},
}};

// Each weight step from regular widens the strokes, and with them the box, by 2 %.
double weightWidening(Font::Weight weight) {
    const int steps = static_cast<int>(weight) - static_cast<int>(Font::Weight::regular);
    return 1.0 + 0.02 * steps;
}

}  // namespace

std::optional<SymbolMetrics> SymbolMetrics::named(std::string_view name) {
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == name; });
    if (found == table.end()) return std::nullopt;
    return found->second;
}

Size SymbolMetrics::size(const Font& font) const {
    return {width * font.size * weightWidening(font.weight), height * font.size};
}

double SymbolMetrics::baseline(const Font& font) const {
    return (height - descent) * font.size;
}
