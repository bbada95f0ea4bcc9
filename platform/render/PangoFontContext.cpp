#include "platform/render/PangoFontContext.h"

#include "platform/render/PrivateFontConfiguration.h"

#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace {

// A font map on the private configuration when it can be had, so that set-up reads
// only the faces we draw with; else on the system's.
PangoFontMap* makeFontMap() {
    FcConfig* config = PrivateFontConfiguration::load();
    PangoFontMap* fontMap = pango_cairo_font_map_new();
    if (config && PANGO_IS_FC_FONT_MAP(fontMap))
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
    return fontMap;
}

struct SharedFontMap {
    // Kept for the life of the process: faces and their caches are worth keeping, and
    // releasing them at exit would race threads still drawing.
    PangoFontMap* fontMap = makeFontMap();
    std::recursive_mutex mutex;
};

SharedFontMap& sharedFontMap() {
    static auto* shared = new SharedFontMap;
    return *shared;
}

}  // namespace

PangoFontContext::PangoFontContext() : m_fontMap(sharedFontMap().fontMap) {}

std::unique_lock<std::recursive_mutex> PangoFontContext::lock() const {
    return std::unique_lock(sharedFontMap().mutex);
}

PangoContextPtr PangoFontContext::makeContext() const {
    const auto fonts = lock();
    PangoContextPtr context(pango_font_map_create_context(m_fontMap));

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

PangoLayoutPtr PangoFontContext::makeLayout(PangoContext* context, const std::string& text,
                                            const Font& font) {
    PangoLayoutPtr layout(pango_layout_new(context));
    PangoFontDescriptionPtr fontDescription = description(font);
    pango_layout_set_font_description(layout.get(), fontDescription.get());
    PangoAttrListPtr list = attributes(font);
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
