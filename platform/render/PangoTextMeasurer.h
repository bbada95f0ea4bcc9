#pragma once

#include "platform/layout/TextMeasurer.h"
#include "platform/render/PangoFontContext.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Measures and breaks text with pango, the same way the renderer draws it.
//
// Lines wrap at word boundaries and, where a word alone is wider than the offered
// width, between characters (Chinese breaks between characters anyway). With a line
// limit the last line shown holds the rest of the text and ends in "…" where it is
// cut. Results are cached, because layout asks for the same text many times.
// Safe to call from several threads.
class PangoTextMeasurer : public TextMeasurer {
public:
    PangoTextMeasurer();
    ~PangoTextMeasurer() override;

    MeasuredText measure(const TextMeasureRequest& request) const override;

    // The faces pango sets the text in, one per run in order, as "Family Style":
    // "Inter Semi Bold", "Noto Sans CJK SC Medium". For tests and diagnostics.
    std::vector<std::string> faceNames(const TextMeasureRequest& request) const;
    // How many glyphs of the text on one line are missing: characters no face has,
    // drawn as boxes. For tests and diagnostics.
    std::size_t missingGlyphs(const TextMeasureRequest& request) const;

private:
    MeasuredText compute(const TextMeasureRequest& request) const;
    // The context the text is set in: on the fallback font map when it needs it.
    PangoContext* contextFor(const std::string& text, const Font& font) const;

    PangoFontContext m_fonts;
    PangoContextPtr m_context;
    mutable PangoContextPtr m_fallbackContext;
    mutable std::mutex m_mutex;
    mutable std::unordered_map<std::string, MeasuredText> m_cache;
};
