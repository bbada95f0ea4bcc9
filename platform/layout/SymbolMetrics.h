#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/ui/Font.h"

#include <optional>
#include <string_view>

// The box of a symbol image, as multiples of its font's size.
//
// A symbol is sized by the font like a letter: its box is as high as the glyph's ink
// and sits on the text baseline, reaching below it by the descent. Heavier weights
// draw thicker strokes and widen the box a little. The renderer draws each glyph to
// fill the box that layout gives it.
struct SymbolMetrics {
    double width = 0;
    double height = 0;
    double descent = 0;  // how far the box reaches below the baseline

    // The symbols the views use; none for any other name, which takes no space.
    static std::optional<SymbolMetrics> named(std::string_view name);

    Size size(const Font& font) const;
    // From the top of the box to the text baseline, in points.
    double baseline(const Font& font) const;
};
