/*
 * Pins the palette's five colours for the dark and the light scheme, channel by channel, so a
 * change to a colour has to be made here as well.
 */
#include "live_activity/Palette.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct Expected8 {
    int r, g, b;
};

// The field name goes into the trace because a failure is reported from inside this helper, at the
// same place for every colour.
void expectColor(const Color& color, Expected8 expected, const char* field) {
    SCOPED_TRACE(field);
    EXPECT_EQ(color.space(), Color::RGBColorSpace::sRGB);
    // Each channel is exactly n / 255, not merely close to it.
    EXPECT_EQ(color.red(), expected.r / 255.0);
    EXPECT_EQ(color.green(), expected.g / 255.0);
    EXPECT_EQ(color.blue(), expected.b / 255.0);
    EXPECT_EQ(color.alpha(), 1.0);
}

TEST(Palette, DarkFlagChoosesTheScheme) {
    const Palette dark(true);
    expectColor(dark.bg, {22, 29, 32}, "dark bg");
    expectColor(dark.text, {242, 242, 237}, "dark text");
    expectColor(dark.sub, {154, 168, 166}, "dark sub");
    expectColor(dark.accent, {127, 209, 192}, "dark accent");
    expectColor(dark.onAccent, {16, 24, 26}, "dark onAccent");

    const Palette light(false);
    expectColor(light.bg, {252, 250, 244}, "light bg");
    expectColor(light.text, {27, 36, 38}, "light text");
    expectColor(light.sub, {102, 113, 111}, "light sub");
    expectColor(light.accent, {63, 138, 124}, "light accent");
    expectColor(light.onAccent, {255, 255, 255}, "light onAccent");

    // Palettes compare by value: a second one built from the same flag is equal.
    EXPECT_EQ(Palette(true), dark);
}

}  // namespace
