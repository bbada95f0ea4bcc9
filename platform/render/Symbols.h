#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/ui/Font.h"

#include <cairo.h>

#include <string_view>

// Our own vector glyphs for the symbol images the views name.
//
// Each glyph fills the box that layout gave its image (layout sizes that box from
// the font, so it sits on the text baseline like a letter) and is filled with the
// current cairo source. Heavier weights draw thicker strokes and bars; the filled
// triangles keep their outline and only round their corners a little. The triangle
// glyphs are centred optically: the centre of their ink's area is the box's centre.
struct Symbols {
    static bool contains(std::string_view name);

    // Draws the glyph into the box; draws nothing and returns false for a name
    // we have no glyph for.
    static bool draw(cairo_t* cr, std::string_view name, const Rect& box, const Font& font);
};
