#pragma once

#include "platform/ui/Environment.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

#include <optional>
#include <string>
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

// Measures and breaks text. The drawing measurer (pango) and the deterministic one
// used by layout tests implement it; layout and drawing share one measurer, so
// they agree on every line.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual MeasuredText measure(const TextMeasureRequest& request) const = 0;
};
