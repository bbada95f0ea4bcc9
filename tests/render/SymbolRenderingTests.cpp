#include "RenderFixtures.h"

#include "platform/layout/Layout.h"
#include "platform/render/Symbols.h"

#include <string>
#include <vector>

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
    // The play triangle's ink starts a quarter into its box (it is centred by its area).
    const TestImage play = rendered(symbolAt("play.fill", box), 1);
    EXPECT_GT(play.inkedPixels(21, 10, 1, 40), 30);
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

TEST(SymbolRendering, TriangleGlyphsAreCentredByTheirInkInTheirFrames) {
    // The buttons as the views frame them: the widget rows (17 and 24 semibold), the small
    // widget's disc (15 bold), the lock screen (15 semibold) and the island's disc (17).
    struct Case {
        const char* name;
        Font font;
        Size frame;
    };
    const Font::Weight semibold = Font::Weight::semibold;
    std::vector<Case> cases;
    for (const char* name : {"play.fill", "pause.fill", "backward.end.fill", "forward.end.fill"}) {
        cases.push_back({name, Font::system(17, semibold), {31, 27}});
        cases.push_back({name, Font::system(24, semibold), {38, 34}});
    }
    for (const char* name : {"backward.fill", "forward.fill"})
        cases.push_back({name, Font::system(15, semibold), {28, 28}});
    cases.push_back({"play.fill", Font::system(15, semibold), {30, 30}});
    cases.push_back({"play.fill", Font::system(15, Font::Weight::bold), {28, 28}});
    cases.push_back({"play.fill", Font::system(17, semibold), {34, 34}});

    const double scale = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.font.size));
        const View button =
            Image::systemName(c.name).font(c.font).frame({.width = c.frame.width, .height = c.frame.height});
        // An origin off the pixel grid, as layout leaves many frames.
        const Rect frame{{10.4, 7.7}, c.frame};
        const LayoutTree tree = layout(button, frame, Alignment::center, {60, 50}, EnvironmentValues{},
                                       sharedRenderer().measurer(), Date{});
        const TestImage image = rendered(tree, scale);
        double weight = 0, x = 0, y = 0;
        for (int row = 0; row < image.height(); ++row) {
            for (int column = 0; column < image.width(); ++column) {
                const double alpha = image.pixel(column, row).alpha;
                weight += alpha;
                x += alpha * (column + 0.5) / scale;
                y += alpha * (row + 0.5) / scale;
            }
        }
        ASSERT_GT(weight, 0);
        EXPECT_NEAR(x / weight, frame.midX(), 0.25);
        EXPECT_NEAR(y / weight, frame.midY(), 0.25);
    }
}

TEST(SymbolRendering, UnknownNameDrawsNothing) {
    EXPECT_FALSE(Symbols::contains("star.fill"));
    const TestImage image = rendered(symbolAt("star.fill", {{10, 10}, {40, 40}}), 2);
    EXPECT_EQ(image.inkedPixels(0, 0, image.width(), image.height()), 0);
}

}  // namespace
