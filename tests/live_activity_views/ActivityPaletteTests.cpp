/*
 * Pins both colour schemes by walking one table of fields and building a palette for each scheme.
 */
#include "live_activity/Palette.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

struct PaletteRow {
    const char* field;
    // A pointer to member lets the one loop read a different field of the palette for each row.
    Color Palette::*member;
    std::array<int, 3> dark;
    std::array<int, 3> light;
};

const PaletteRow paletteRows[] = {
    {"bg", &Palette::bg, {22, 29, 32}, {252, 250, 244}},
    {"text", &Palette::text, {242, 242, 237}, {27, 36, 38}},
    {"sub", &Palette::sub, {154, 168, 166}, {102, 113, 111}},
    {"accent", &Palette::accent, {127, 209, 192}, {63, 138, 124}},
    {"onAccent", &Palette::onAccent, {16, 24, 26}, {255, 255, 255}},
};

TEST(ActivityPalette, EachSchemeHasItsFiveColoursExactlyAsEightBitFractions) {
    for (const bool dark : {true, false}) {
        const Palette palette(dark);
        for (const PaletteRow& row : paletteRows) {
            SCOPED_TRACE(std::string(row.field) + (dark ? " dark" : " light"));
            const std::array<int, 3>& expected = dark ? row.dark : row.light;
            // The divisor is a double because an integer division would turn each channel below
            // 255 into 0.
            EXPECT_EQ(palette.*row.member, Color(Color::RGBColorSpace::sRGB, expected[0] / 255.0,
                                                 expected[1] / 255.0, expected[2] / 255.0, 1));
        }
    }
}

}  // namespace
