#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/ui/Environment.h"
#include "platform/ui/Font.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One laid-out line of a text, as it will be drawn (a cut line ends in "…").
struct TextLine {
    std::string text;
    double width = 0;     // points
    double baseline = 0;  // from the top of the text's frame
};

struct TextMeasureRequest {
    std::string text;
    Font font;
    std::optional<int> lineLimit;
    TextAlignment alignment = TextAlignment::leading;
    double maxWidth = infinity;  // the width offered; infinity means one line per paragraph
};

struct MeasuredText {
    Size size;
    std::vector<TextLine> lines;
};

// What any frame can show of a text is bounded, so measuring and drawing are too:
//
// - Only the first textByteLimit bytes of a text are laid out. A longer one is cut at a
//   character boundary and ends in "…" (laidOutText), before it is measured, cached or
//   copied into a layout; 64 KiB fills any screen many times over.
// - No line is wider than lineWidthLimit points: a wider offer, an infinite one among
//   them, breaks lines there. It is more than twice the widest surface (430 points), so
//   only a text that no surface could show on one line breaks where it would not
//   otherwise, and asking a long text for its ideal width costs a few short lines.
//
// Measurers are then expected to do work in proportion to the lines they return (and
// the line limit caps those), not to the length of the text.
inline constexpr std::size_t textByteLimit = 64 * 1024;
inline constexpr double lineWidthLimit = 1024;

// The text as it is laid out: itself when within textByteLimit, else its longest
// prefix of whole UTF-8 sequences that leaves room for "…", followed by "…".
std::string laidOutText(std::string_view text);

// Measures and breaks text. The drawing measurer (pango) and the deterministic one
// used by layout tests implement it; layout and drawing share one measurer, so
// they agree on every line.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual MeasuredText measure(const TextMeasureRequest& request) const = 0;
};
