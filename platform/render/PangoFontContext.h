#pragma once

#include "platform/render/PangoPointers.h"
#include "platform/ui/Font.h"

#include <mutex>
#include <string>
#include <string_view>

// The fonts that text is measured and drawn in.
//
// Latin text is set in Inter and everything Inter lacks, Chinese above all, falls
// back to Noto Sans CJK SC, both found through fontconfig. A text with a character
// neither has (nor the emoji face) is set on a second font map over every installed
// font, where those families still come first (needsFallback). Emoji are set in Noto Color
// Emoji: pango marks every run with emoji presentation (ZWJ sequences, flags, keycaps,
// a character followed by U+FE0F) and asks fontconfig for the emoji script there, which
// the colour font answers. It is deliberately not named in the family list, where it
// would also take text-presentation characters such as "©" away from Inter. The
// measurer and the
// renderer make their pango contexts here, so both see the same faces, the same
// OpenType features and the same unhinted metrics: a line measured at one point per
// unit breaks exactly where it breaks when drawn at three pixels per point.
//
// Every instance shares one font map, so each face is opened, mapped and cached once
// in the process however many measurers and renderers there are. A font map is not
// safe to use from two threads at once: whoever makes, uses or releases contexts and
// layouts on it holds lock() meanwhile.
class PangoFontContext {
public:
    PangoFontContext();

    // A context on the shared font map, set up for layout at one unit per point, or
    // on the fallback font map over every installed font. Drawing calls
    // pango_cairo_update_context on it for its target.
    PangoContextPtr makeContext(bool fallback = false) const;

    // Whether the text has a character that no face of the design's families has
    // (Arabic, Devanagari, Thai…), so that it is measured and drawn in a context on the
    // fallback font map. There the same families come first, so what they have looks
    // the same; the rest comes from the installed font that has it. A pure function of
    // the text and the design, so measuring and drawing agree.
    bool needsFallback(std::string_view text, Font::Design design) const;

    // Serializes all use of the shared font map. Recursive, so that drawing may
    // measure while it holds the lock.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> lock() const;

    // A layout of the text in the font, with no width and no ellipsis yet.
    static PangoLayoutPtr makeLayout(PangoContext* context, const std::string& text, const Font& font);

    static PangoFontDescriptionPtr description(const Font& font);
    static PangoAttrListPtr attributes(const Font& font);
    // The weight on the 100...900 scale fontconfig matches faces by.
    static int pangoWeight(Font::Weight weight);
    static const char* families(Font::Design design);

private:
    PangoFontMap* m_fontMap;
};
