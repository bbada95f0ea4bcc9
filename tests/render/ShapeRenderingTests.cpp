/*
 * Renders boxes with shapes, fills, clips and surface settings and reads single pixels to check
 * colour, coverage and stacking. The trees are placed by hand and bypass layout, so each expected
 * pixel follows from frames written in the test; pixelAtPoint then reads the image in points
 * whatever the scale. Refused surfaces and SVG output are checked on the renderer directly. The
 * last suite checks that box edges falling between pixels are drawn on whole ones, so thin bars
 * have no blended rows and adjoining boxes no seam.
 */
#include "RenderFixtures.h"

#include <cairo.h>

#include <string>

namespace {

const Color accent = Color::rgb8(63, 138, 124);
const Color surfaceColour = Color::rgb8(231, 224, 209);

struct ShapeCase {
    std::string name;
    Shape shape;
    Rect box;
    bool cornerClear;  // whether the box's top-left pixel stays unpainted
};

// The parameter is the scale in pixels per point.
class FilledShapeTest : public ::testing::TestWithParam<double> {};

TEST_P(FilledShapeTest, KeepsTheExactSRGBColourAndRoundsOnlyWhatItShould) {
    const double scale = GetParam();
    // The boxes stay at least 10 points away from the surface's edges, which leaves room to look
    // one point outside them. A radius of 50 cannot fit a 20-point box; that case checks that the
    // middle is still filled and the corner still clear.
    const std::vector<ShapeCase> cases{
        {"rectangle", Rectangle(), {{10, 10}, {40, 30}}, false},
        {"circular rounded rectangle", RoundedRectangle(8), {{10, 10}, {40, 30}}, true},
        {"continuous rounded rectangle",
         RoundedRectangle(8, RoundedCornerStyle::continuous),
         {{10, 10}, {40, 30}},
         true},
        {"radius larger than the box",
         RoundedRectangle(50, RoundedCornerStyle::continuous),
         {{10, 10}, {20, 20}},
         true},
        {"continuous capsule", Capsule(RoundedCornerStyle::continuous), {{10, 10}, {60, 12}}, true},
        {"circle", Circle(), {{10, 10}, {40, 40}}, true},
    };
    for (const ShapeCase& shapeCase : cases) {
        SCOPED_TRACE(shapeCase.name + " at " + std::to_string(scale) + "x");
        const LayoutTree tree = surfaceOf({80, 60}, {placed(shapeCase.shape.fill(accent), shapeCase.box)});
        const TestImage image = rendered(tree, scale);
        EXPECT_EQ(image.width(), 80 * scale);
        EXPECT_EQ(image.pixelAtPoint(shapeCase.box.midX(), shapeCase.box.midY(), scale),
                  opaque(63, 138, 124));
        // A tenth of a point inside the box is still its first pixel at 3x, where a pixel is a
        // third of a point wide.
        const Pixel corner =
            image.pixelAtPoint(shapeCase.box.minX() + 0.1, shapeCase.box.minY() + 0.1, scale);
        // Works both ways: the rectangle must paint this pixel, and the rounded shapes must leave
        // it wholly clear, not just blended.
        EXPECT_EQ(corner == clearPixel, shapeCase.cornerClear) << corner;
        // Nothing spills out of the box.
        EXPECT_EQ(image.pixelAtPoint(shapeCase.box.minX() - 1, shapeCase.box.midY(), scale), clearPixel);
        EXPECT_EQ(image.pixelAtPoint(shapeCase.box.maxX() + 1, shapeCase.box.midY(), scale), clearPixel);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, FilledShapeTest, ::testing::Values(1.0, 2.0, 3.0));

TEST(ShapeRendering, ContinuousCornerDiffersFromCircularOnlyNearTheCorner) {
    const Rect box{{0, 0}, {100, 100}};
    const auto corners = [&](RoundedCornerStyle style) {
        return rendered(surfaceOf({100, 100}, {placed(RoundedRectangle(30, style).fill(accent), box)}), 2);
    };
    const TestImage circular = corners(RoundedCornerStyle::circular);
    const TestImage continuous = corners(RoundedCornerStyle::continuous);

    // The continuous corner leaves the edge about 1.53 radii out (46 points here)
    // where the circular one is still straight, and reaches the diagonal at about
    // the same place.
    int differing = 0;
    // At 2x these are the top-left 50 x 50 points, enough for one whole corner, as 1.53 * 30 is
    // about 46.
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) differing += circular.pixel(x, y) != continuous.pixel(x, y);
    }
    EXPECT_GT(differing, 100);
    // At 35 points the circular corner of radius 30 has ended and the top row is full, while the
    // continuous one is still curving away from the edge.
    EXPECT_EQ(circular.pixelAtPoint(35, 0.2, 2).alpha, 255);
    EXPECT_LT(continuous.pixelAtPoint(35, 0.2, 2).alpha, 255);
    // Pixels 92 to 107 are points 46 to 54, the middle of the box, where the corner style must
    // make no difference.
    for (int y = 92; y < 108; ++y) {
        for (int x = 92; x < 108; ++x) EXPECT_EQ(circular.pixel(x, y), continuous.pixel(x, y));
    }
}

TEST(ShapeRendering, ForegroundStyleFillsShapesWithoutTheirOwnFill) {
    EnvironmentValues environment;
    environment.foregroundStyle = accent.opacity(0.5);
    const TestImage image =
        rendered(surfaceOf({20, 20}, {placed(View(Rectangle()), {{0, 0}, {20, 20}}, {}, environment)}), 1);
    const Pixel pixel = image.pixel(10, 10);
    // Half of 255 is 127.5, rounded up. At that alpha green is stored as 69 and reads back as
    // about 137, hence the tolerance of 1.
    EXPECT_EQ(pixel.alpha, 128);
    EXPECT_NEAR(pixel.green, 138, 1);
}

TEST(ShapeRendering, BackgroundGoesBehindAndOverlayInFront) {
    const Color red = Color::rgb8(255, 0, 0), blue = Color::rgb8(0, 0, 255), green = Color::rgb8(0, 255, 0);
    const View subject = Rectangle().fill(red);
    const Rect whole{{0, 0}, {60, 60}}, inner{{20, 20}, {20, 20}}, middle{{10, 10}, {40, 40}};
    // Both nodes list the subject first and the decoration second. The view, not the order of the
    // children, decides what is drawn first: here the second child must end up behind.
    LayoutNode withBackground = placed(subject.background(green), middle,
                                       {placed(subject, middle), placed(Rectangle().fill(green), whole)});
    LayoutNode withOverlay = placed(View(withBackground.view).overlay(Rectangle().fill(blue)), middle,
                                    {std::move(withBackground), placed(Rectangle().fill(blue), inner)});
    const TestImage image = rendered(surfaceOf({60, 60}, {std::move(withOverlay)}), 1);
    // The samples step inwards: 5 lies only in the green box, 15 also in the red one from 10 to
    // 50, and 30 in the blue one from 20 to 40 as well.
    EXPECT_EQ(image.pixel(5, 5), opaque(0, 255, 0));
    EXPECT_EQ(image.pixel(15, 15), opaque(255, 0, 0));
    EXPECT_EQ(image.pixel(30, 30), opaque(0, 0, 255));
}

TEST(ShapeRendering, ClipShapeCutsItsSubjectToTheShapeInTheSubjectsBox) {
    // A colour wider than its clip, as an aspect-filled image is wider than its tile.
    const Rect tile{{10, 10}, {40, 40}}, overflowing{{0, 10}, {60, 40}};
    const View subject = View(accent);
    const LayoutNode clipped = placed(subject.clipShape(Circle()), tile, {placed(subject, tile)});
    const LayoutNode wider =
        placed(View(accent).clipShape(RoundedRectangle(6, RoundedCornerStyle::continuous)), overflowing,
               {placed(subject, overflowing)});
    const TestImage circle = rendered(surfaceOf({60, 60}, {clipped}), 2);
    EXPECT_EQ(circle.pixelAtPoint(30, 30, 2), opaque(63, 138, 124));
    // In the corner of the tile, but about 26.9 points from the circle's centre (30, 30), whose
    // radius is 20.
    EXPECT_EQ(circle.pixelAtPoint(11, 11, 2), clearPixel);
    EXPECT_EQ(circle.pixelAtPoint(5, 30, 2), clearPixel);

    const TestImage rounded = rendered(surfaceOf({60, 60}, {wider}), 2);
    // This clip's box starts at x = 0, so its rounded corner cuts the first point, while (2, 30)
    // lies beside the straight part of its left edge and is painted.
    EXPECT_EQ(rounded.pixelAtPoint(0.2, 10.2, 2), clearPixel);
    EXPECT_EQ(rounded.pixelAtPoint(2, 30, 2), opaque(63, 138, 124));
    EXPECT_EQ(rounded.pixelAtPoint(30, 55, 2), clearPixel);
}

TEST(ShapeRendering, SurfaceShapeMasksEverythingAndBackgroundFillsIt) {
    RenderSurface surface;
    // Size and scale are left out because rendered sets both.
    surface.shape = RoundedRectangle(22, RoundedCornerStyle::continuous);
    surface.background = surfaceColour;
    const LayoutTree tree = surfaceOf({158, 158}, {placed(View(accent), {{0, 0}, {158, 40}})});
    const TestImage image = rendered(tree, 3, surface);
    EXPECT_EQ(image.width(), 474);
    // The accent box covers this corner and only the background reaches the opposite one, so the
    // two checks show that the mask cuts both.
    EXPECT_EQ(image.pixel(0, 0), clearPixel);
    EXPECT_EQ(image.pixel(473, 473), clearPixel);
    EXPECT_EQ(image.pixelAtPoint(79, 20, 3), opaque(63, 138, 124));
    EXPECT_EQ(image.pixelAtPoint(79, 100, 3), opaque(231, 224, 209));
}

TEST(ShapeRendering, RefusesSurfacesWithoutArea) {
    // Asks the renderer directly, because rendered expects a PNG and would count the refusal as a
    // failure.
    const LayoutTree tree = surfaceOf({0, 10}, {});
    RenderSurface surface;
    surface.size = {0, 10};
    EXPECT_FALSE(sharedRenderer().renderPNG(surface, tree).hasValue());
    // The size is valid again, so the zero scale is the only reason left to refuse.
    surface.size = {10, 10};
    surface.scale = 0;
    EXPECT_FALSE(sharedRenderer().renderSVG(surface, tree).hasValue());
    surface.scale = 3;
    // 300000 pixels across at 3x, far beyond the 32767 that a cairo image surface allows.
    surface.size = {100000, 10};
    EXPECT_FALSE(sharedRenderer().renderPNG(surface, tree).hasValue());
}

TEST(ShapeRendering, SVGIsSizedInPointsAndHoldsTheDrawing) {
    RenderSurface surface;
    surface.size = {158, 158};
    surface.scale = 3;
    const Expected<std::string> svg = sharedRenderer().renderSVG(
        surface, surfaceOf({158, 158}, {placed(View(accent), {{0, 0}, {158, 40}})}));
    ASSERT_TRUE(svg.hasValue()) << svg.error().message;
    EXPECT_NE(svg->find("<svg"), std::string::npos);
    // The scale of 3 does not enter the size, which would otherwise read 474.
    EXPECT_NE(svg->find("width=\"158px\""), std::string::npos);
    EXPECT_NE(svg->find("rgb(24.7"), std::string::npos) << *svg;  // 63 / 255 as a percentage
}

}  // namespace

namespace {

// The alpha values down one pixel column of an image.
std::vector<int> columnAlphas(const TestImage& image, int x) {
    std::vector<int> alphas;
    for (int y = 0; y < image.height(); ++y) alphas.push_back(image.pixel(x, y).alpha);
    return alphas;
}

TEST(PixelGridRendering, ThinBarsAndTileEdgesCoverWholePixelRows) {
    struct Case {
        std::string name;
        Shape shape;
        Rect box;
        double scale;
        int rows;  // the whole rows the box covers down its middle
    };
    // Rounding both edges to pixels gives the rows. The capsule runs from 377.7 to 386.7 at 3x, so
    // 378 to 387 is 9, and from 251.8 to 257.8 at 2x, so 252 to 258 is 6. The tile runs from 228
    // to 566.02 at 2x, which is 338, and from 342 to 849.03 at 3x, which is 507.
    const std::vector<Case> cases = {
        // The medium widget's progress track: y = 125.9, 377.7 pixels down at 3x.
        {"3-point capsule at 3x", Capsule(RoundedCornerStyle::continuous), {{13, 125.9}, {100, 3}}, 3, 9},
        {"3-point capsule at 2x", Capsule(RoundedCornerStyle::continuous), {{13, 125.9}, {100, 3}}, 2, 6},
        // The large widget's tile ends at 283.01.
        {"tile edge at 2x",
         RoundedRectangle(12, RoundedCornerStyle::continuous),
         {{14, 114}, {100, 169.01}},
         2,
         338},
        {"tile edge at 3x",
         RoundedRectangle(12, RoundedCornerStyle::continuous),
         {{14, 114}, {100, 169.01}},
         3,
         507},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestImage image =
            rendered(surfaceOf({130, 300}, {placed(c.shape.fill(accent), c.box)}), c.scale);
        // The middle column keeps clear of the rounded corners, where blended pixels are expected.
        const std::vector<int> alphas = columnAlphas(image, static_cast<int>(c.box.midX() * c.scale));
        int whole = 0;
        for (std::size_t y = 0; y < alphas.size(); ++y) {
            EXPECT_TRUE(alphas[y] == 0 || alphas[y] == 255) << "row " << y << " is a blend: " << alphas[y];
            whole += alphas[y] == 255;
        }
        EXPECT_EQ(whole, c.rows);
    }
}

TEST(PixelGridRendering, FramesThatMeetLeaveNoSeam) {
    // Three thirds of a 100-point row: every shared edge falls between pixels at 2x and
    // 3x; blended twice, a seam would show through the transparent surface below.
    const double third = 100.0 / 3;
    // The inner edges lie at 38.43 and 71.77 points, or 76.87 and 143.53 pixels at 2x. Blended,
    // pixel 76 would get coverages of 0.87 and 0.13, which together make only about 0.88.
    std::vector<LayoutNode> columns;
    for (int i = 0; i < 3; ++i)
        columns.push_back(placed(Rectangle().fill(accent), {{5.1 + i * third, 2}, {third, 6}}));
    for (const double scale : {2.0, 3.0}) {
        SCOPED_TRACE(scale);
        const TestImage image = rendered(surfaceOf({110, 10}, columns), scale);
        const int y = static_cast<int>(5 * scale);
        // Stays within the outer edges: at 2x from pixel 11 to 209, while the row spans 10.2 to
        // 210.2.
        for (int x = static_cast<int>(std::ceil(5.1 * scale)); x < static_cast<int>(105 * scale); ++x)
            ASSERT_EQ(image.pixel(x, y).alpha, 255) << "at pixel " << x;
    }
}

}  // namespace
