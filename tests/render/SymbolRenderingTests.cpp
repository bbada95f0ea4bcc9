#include "RenderFixtures.h"

#include "platform/render/Symbols.h"

namespace {

LayoutTree symbolAt(const std::string& name, const Rect& box) {
    EnvironmentValues environment;
    environment.font = Font::system(17, Font::Weight::semibold);
    environment.foregroundStyle = Color::rgb8(27, 36, 38);
    return surfaceOf({60, 60}, {placed(Image::systemName(name), box, {}, environment)});
}

TEST(SymbolRendering, EveryKnownGlyphInksItsBoxAndNothingOutside) {
    const Rect box{{20, 20}, {20, 18}};
    const double scale = 3;
    for (const char* name : {"play.fill", "pause.fill", "backward.end.fill", "forward.end.fill",
                             "backward.fill", "forward.fill", "waveform", "dot.radiowaves.left.and.right"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Symbols::contains(name));
        const TestImage image = rendered(symbolAt(name, box), scale);
        const int inside = image.inkedPixels(60, 60, 60, 54);
        // A glyph is a mark, not a filled box: it covers a real share of its box but not all.
        EXPECT_GT(inside, 60 * 54 / 6);
        EXPECT_LT(inside, 60 * 54);
        EXPECT_EQ(image.inkedPixels(0, 0, 180, 180), inside) << "ink outside the glyph's box";
        // Ink is the foreground colour.
        bool foundSolid = false;
        for (int y = 60; y < 114 && !foundSolid; ++y) {
            for (int x = 60; x < 120 && !foundSolid; ++x)
                foundSolid = image.pixel(x, y) == Pixel{27, 36, 38, 255};
        }
        EXPECT_TRUE(foundSolid);
    }
}

TEST(SymbolRendering, DirectionalGlyphsPointTheRightWay) {
    // A play triangle is tall at its leading edge and a point at its trailing edge;
    // the backward glyphs are the forward ones mirrored.
    const Rect box{{10, 10}, {40, 40}};
    const TestImage play = rendered(symbolAt("play.fill", box), 1);
    EXPECT_GT(play.inkedPixels(11, 10, 1, 40), 30);
    EXPECT_LT(play.inkedPixels(48, 10, 1, 40), 8);
    const TestImage backward = rendered(symbolAt("backward.end.fill", box), 1);
    const TestImage forward = rendered(symbolAt("forward.end.fill", box), 1);
    // Compared column by column, as the rasterizer's sample grid is not itself symmetric.
    const auto columnInk = [](const TestImage& image, int x) {
        int ink = 0;
        for (int y = 10; y < 50; ++y) ink += image.pixel(x, y).alpha;
        return ink;
    };
    for (int x = 10; x < 50; ++x) EXPECT_NEAR(columnInk(backward, x), columnInk(forward, 59 - x), 100) << x;
}

TEST(SymbolRendering, UnknownNameDrawsNothing) {
    EXPECT_FALSE(Symbols::contains("star.fill"));
    const TestImage image = rendered(symbolAt("star.fill", {{10, 10}, {40, 40}}), 2);
    EXPECT_EQ(image.inkedPixels(0, 0, image.width(), image.height()), 0);
}

}  // namespace
