#include "platform/render/PangoFontContext.h"

#include "platform/foundation/UnicodeText.h"
#include "platform/render/PrivateFontConfiguration.h"

#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace {

// A font map on the private configuration when it can be had, so that set-up reads
// only the faces we draw with; else on the system's.
PangoFontMap* makeFontMap(FcConfig* config) {
    PangoFontMap* fontMap = pango_cairo_font_map_new();
    if (config && PANGO_IS_FC_FONT_MAP(fontMap))
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
    return fontMap;
}

// The families a design names, generic names resolved as the configuration resolves
// them, and the emoji face pango asks for by script.
std::vector<std::string> designFamilies(FcConfig* config, Font::Design design) {
    std::vector<std::string> names = {"Noto Color Emoji"};
    const std::string list = PangoFontContext::families(design);
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        start = end + 1;
        if (name == "serif" || name == "monospace" || name == "sans-serif") {
            FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
            FcConfigSubstitute(config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
                FcChar8* family = nullptr;
                if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
                    name = reinterpret_cast<const char*>(family);
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pattern);
        }
        names.push_back(std::move(name));
    }
    return names;
}

// Every character some face of the design's families has.
FcCharSet* coverageOf(FcConfig* config, Font::Design design) {
    FcCharSet* coverage = FcCharSetCreate();
    const std::vector<std::string> names = designFamilies(config, design);
    const FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        bool named = false;
        FcChar8* family = nullptr;
        for (int n = 0; !named && FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch;
             ++n)
            named =
                std::find(names.begin(), names.end(), reinterpret_cast<const char*>(family)) != names.end();
        FcCharSet* characters = nullptr;
        if (named && FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &characters) == FcResultMatch)
            FcCharSetMerge(coverage, characters, nullptr);
    }
    return coverage;
}

// Characters that take no glyph of their own, or that no face has: they never call for
// another face.
bool drawsNoGlyph(gunichar c) {
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return true;  // variation selectors
    switch (g_unichar_type(c)) {
        case G_UNICODE_CONTROL:
        case G_UNICODE_FORMAT:
        case G_UNICODE_UNASSIGNED:
        case G_UNICODE_PRIVATE_USE:
        case G_UNICODE_SURROGATE:
        case G_UNICODE_SPACE_SEPARATOR:
        case G_UNICODE_LINE_SEPARATOR:
        case G_UNICODE_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return false;
    }
}

constexpr std::size_t designCount = 4;

struct SharedFontMap {
    // Kept for the life of the process: faces and their caches are worth keeping, and
    // releasing them at exit would race threads still drawing.
    FcConfig* config = PrivateFontConfiguration::load();
    PangoFontMap* fontMap = makeFontMap(config);
    // Made the first time a text needs a face the private configuration lacks.
    PangoFontMap* fallbackMap = nullptr;
    std::array<FcCharSet*, designCount> coverage{};
    std::recursive_mutex mutex;

    PangoFontMap* fallback() {
        if (!fallbackMap) {
            FcConfig* all = PrivateFontConfiguration::loadFallback();
            if (!all) all = FcInitLoadConfigAndFonts();
            fallbackMap = makeFontMap(all);
            // The font map holds its own reference.
            if (all) FcConfigDestroy(all);
        }
        return fallbackMap;
    }
};

SharedFontMap& sharedFontMap() {
    static auto* shared = new SharedFontMap;
    return *shared;
}

}  // namespace

PangoFontContext::PangoFontContext() : m_fontMap(sharedFontMap().fontMap) {}

bool PangoFontContext::needsFallback(std::string_view text, Font::Design design) const {
    // Text in the configuration the user chose, or in the system's, falls back as it does.
    SharedFontMap& shared = sharedFontMap();
    if (!shared.config) return false;
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return false;  // every face of every design has ASCII
    const auto fonts = lock();
    FcCharSet*& coverage = shared.coverage[static_cast<std::size_t>(design) % designCount];
    if (!coverage) coverage = coverageOf(shared.config, design);
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
        const gunichar c = g_utf8_get_char_validated(at, end - at);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++at;  // pango draws a byte that is no UTF-8 as a replacement
            continue;
        }
        if (!drawsNoGlyph(c) && !FcCharSetHasChar(coverage, c)) return true;
        at = g_utf8_next_char(at);
    }
    return false;
}

std::unique_lock<std::recursive_mutex> PangoFontContext::lock() const {
    return std::unique_lock(sharedFontMap().mutex);
}

PangoContextPtr PangoFontContext::makeContext(bool fallback) const {
    const auto fonts = lock();
    PangoContextPtr context(pango_font_map_create_context(fallback ? sharedFontMap().fallback() : m_fontMap));

    // Hinting would snap outlines and advances to whole device pixels, which differ
    // between 1x (where layout measures) and 3x (where we draw); unhinted metrics
    // scale linearly, so both agree.
    CairoFontOptionsPtr options(cairo_font_options_create());
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context.get(), options.get());
    pango_context_set_round_glyph_positions(context.get(), FALSE);
    pango_context_set_base_dir(context.get(), PANGO_DIRECTION_LTR);
    return context;
}

namespace {

// Spaces keep the face of the character before them, and a colour emoji face's space
// is as wide as its emoji: a pictograph without U+FE0F after it, set in that face,
// would leave a gap after it. Each run of spaces after one starts a run of its own,
// which takes the face of what follows, as it does after an emoji sequence.
void separateSpacesAfterPictographs(PangoAttrList* list, const std::string& text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return;
    const char* const start = text.data();
    const char* const end = start + text.size();
    bool afterPictograph = false;
    for (const char* at = start; at < end;) {
        const gunichar c = g_utf8_get_char_validated(at, end - at);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            afterPictograph = false;
            ++at;
            continue;
        }
        const char* next = g_utf8_next_char(at);
        if (afterPictograph && g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR) {
            while (next < end &&
                   g_unichar_type(g_utf8_get_char_validated(next, end - next)) == G_UNICODE_SPACE_SEPARATOR)
                next = g_utf8_next_char(next);
            // The attribute changes nothing (fallback is on anyway), but it is one that
            // pango itemizes by: its ends are what separates the run.
            PangoAttribute* boundary = pango_attr_fallback_new(TRUE);
            boundary->start_index = static_cast<guint>(at - start);
            boundary->end_index = static_cast<guint>(next - start);
            pango_attr_list_insert(list, boundary);
            afterPictograph = false;
        } else {
            // With its selector it is an emoji sequence, which pango ends a run after.
            afterPictograph = c != 0xFE0F && isPictographic(c);
        }
        at = next;
    }
}

}  // namespace

PangoLayoutPtr PangoFontContext::makeLayout(PangoContext* context, const std::string& text,
                                            const Font& font) {
    PangoLayoutPtr layout(pango_layout_new(context));
    PangoFontDescriptionPtr fontDescription = description(font);
    pango_layout_set_font_description(layout.get(), fontDescription.get());
    PangoAttrListPtr list = attributes(font);
    separateSpacesAfterPictographs(list.get(), text);
    pango_layout_set_attributes(layout.get(), list.get());
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return layout;
}

PangoFontDescriptionPtr PangoFontContext::description(const Font& font) {
    PangoFontDescriptionPtr fontDescription(pango_font_description_new());
    pango_font_description_set_family(fontDescription.get(), families(font.design));
    pango_font_description_set_weight(fontDescription.get(),
                                      static_cast<PangoWeight>(pangoWeight(font.weight)));
    pango_font_description_set_style(fontDescription.get(), PANGO_STYLE_NORMAL);
    // Absolute sizes are in user units, and user units are points both when
    // measuring (identity matrix) and when drawing (the context is scaled).
    pango_font_description_set_absolute_size(fontDescription.get(), font.size * PANGO_SCALE);
    return fontDescription;
}

PangoAttrListPtr PangoFontContext::attributes(const Font& font) {
    PangoAttrListPtr list(pango_attr_list_new());
    if (font.monospacedDigits) pango_attr_list_insert(list.get(), pango_attr_font_features_new("tnum 1"));
    return list;
}

int PangoFontContext::pangoWeight(Font::Weight weight) {
    // Ultra light is the lightest weight the system names; thin sits between it and
    // light so that the order of the names is kept.
    switch (weight) {
        case Font::Weight::ultraLight:
            return 200;
        case Font::Weight::thin:
            return 250;
        case Font::Weight::light:
            return 300;
        case Font::Weight::regular:
            return 400;
        case Font::Weight::medium:
            return 500;
        case Font::Weight::semibold:
            return 600;
        case Font::Weight::bold:
            return 700;
        case Font::Weight::heavy:
            return 800;
        case Font::Weight::black:
            return 900;
    }
    return 400;
}

const char* PangoFontContext::families(Font::Design design) {
    switch (design) {
        case Font::Design::serif:
            return "Noto Serif, Noto Serif CJK SC, serif";
        case Font::Design::monospaced:
            return "monospace, Noto Sans Mono CJK SC";
        case Font::Design::standard:
        case Font::Design::rounded:
            break;
    }
    return "Inter, Noto Sans CJK SC";
}
