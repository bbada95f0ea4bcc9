#include "platform/layout/SymbolMetrics.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Measured against the system font's cap height (about 0.7 of the size): the playback
// triangles and bars are a little taller than a capital letter and hang slightly
// below the baseline; the paired triangles are wider than high.
constexpr std::array<std::pair<std::string_view, SymbolMetrics>, 8> table{{
    {"play.fill", {0.80, 0.92, 0.08}},
    {"pause.fill", {0.70, 0.88, 0.07}},
    {"backward.end.fill", {1.00, 0.74, 0.04}},
    {"forward.end.fill", {1.00, 0.74, 0.04}},
    {"backward.fill", {1.30, 0.72, 0.04}},
    {"forward.fill", {1.30, 0.72, 0.04}},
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
