/*
 * Compares the palette built for the dark and the light scheme with a table of 8-bit colours, one
 * row per field.
 */
#include "widget/WidgetPalette.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct PaletteRow {
    const char* field;
    // A pointer to member lets one loop read a different field for each row.
    Color WidgetPalette::*member;
    std::array<int, 3> dark;
    std::array<int, 3> light;
};

const PaletteRow paletteRows[] = {
    {"bg", &WidgetPalette::bg, {22, 29, 32}, {252, 250, 244}},
    {"text", &WidgetPalette::text, {242, 242, 237}, {27, 36, 38}},
    {"sub", &WidgetPalette::sub, {154, 168, 166}, {102, 113, 111}},
    {"accent", &WidgetPalette::accent, {127, 209, 192}, {63, 138, 124}},
    {"surface", &WidgetPalette::surface, {31, 42, 46}, {231, 224, 209}},
    {"onAccent", &WidgetPalette::onAccent, {16, 24, 26}, {255, 255, 255}},
};

TEST(WidgetPalette, EachSchemeHasItsSixColoursExactlyAsEightBitFractions) {
    for (const bool dark : {true, false}) {
        const WidgetPalette palette(dark);
        for (const PaletteRow& row : paletteRows) {
            SCOPED_TRACE(std::string(row.field) + (dark ? " dark" : " light"));
            const std::array<int, 3>& expected = dark ? row.dark : row.light;
            const Color& color = palette.*row.member;
            // Equality is exact, without a tolerance. The divisor must be a double: 22 / 255.0 is
            // about 0.086, while integer division would give 0.
            EXPECT_EQ(color, Color(Color::RGBColorSpace::sRGB, expected[0] / 255.0, expected[1] / 255.0,
                                   expected[2] / 255.0, 1));
        }
    }
}

}  // namespace
