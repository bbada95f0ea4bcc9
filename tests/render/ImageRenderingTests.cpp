/*
 * Draws one two-coloured picture through the renderer and reads single pixels back to see where it
 * landed and where its clip cut it off. The picture is encoded to PNG and decoded again, placed in
 * a clipped box on a 60 by 40 surface, and rendered to pixels or to SVG. Several sample points sit
 * right beside an edge, so a small shift changes the colour read.
 */
#include "RenderFixtures.h"

#include "platform/uikit/UIImage.h"

namespace {

// A 200 x 100 picture, red on its left half and blue on its right.
std::shared_ptr<const UIImage> halvedImage() {
    const Bitmap bitmap = Bitmap::generated(200, 100, [](int x, int) {
        return x < 100 ? RGBA8{255, 0, 0, 255} : RGBA8{0, 0, 255, 255};
    });
    Expected<Data> png = UIImage::pngData(bitmap);
    EXPECT_TRUE(png.hasValue());
    return png ? UIImage::fromData(*png) : nullptr;
}

// The artwork's tree: the image, made resizable, in a clip of the given shape; the
// clip's subject has the image's box.
LayoutTree artwork(const Shape& clip, const Rect& box) {
    const View image = Image::uiImage(halvedImage()).resizable();
    return surfaceOf({60, 40}, {placed(image.clipShape(clip), box, {placed(image, box)})});
}

TEST(ImageRendering, DrawsTheImageScaledIntoItsBoxWithSharpEdges) {
    // At 2x the box covers pixels 20 to 99 across: 10.1 points is 20.2, just inside, and 9.9 is
    // 19.8, just outside. The colours meet at x = 30.
    const TestImage image = rendered(artwork(Rectangle(), {{10, 10}, {40, 20}}), 2);
    EXPECT_EQ(image.pixelAtPoint(10.1, 10.1, 2), opaque(255, 0, 0));
    EXPECT_EQ(image.pixelAtPoint(28, 20, 2), opaque(255, 0, 0));
    EXPECT_EQ(image.pixelAtPoint(32, 20, 2), opaque(0, 0, 255));
    EXPECT_EQ(image.pixelAtPoint(49.9, 29.9, 2), opaque(0, 0, 255));
    EXPECT_EQ(image.pixelAtPoint(9.9, 20, 2), clearPixel);
    EXPECT_EQ(image.pixelAtPoint(50.1, 20, 2), clearPixel);
    EXPECT_EQ(image.pixelAtPoint(30, 30.1, 2), clearPixel);
}

TEST(ImageRendering, NeverDrawsOutsideItsClip) {
    // The circle inscribed in a 40 x 20 box is 20 across, centred at (30, 20).
    const TestImage image = rendered(artwork(Circle(), {{10, 10}, {40, 20}}), 3);
    // The circle spans x from 20 to 40, so 12 and 48 are inside the image's box yet outside the
    // clip.
    EXPECT_EQ(image.pixelAtPoint(12, 20, 3), clearPixel);
    EXPECT_EQ(image.pixelAtPoint(48, 20, 3), clearPixel);
    EXPECT_EQ(image.pixelAtPoint(25, 20, 3), opaque(255, 0, 0));
    EXPECT_EQ(image.pixelAtPoint(35, 20, 3), opaque(0, 0, 255));
    // Ten across and nine up from the centre is about 13.5 away, beyond the radius of 10.
    EXPECT_EQ(image.pixelAtPoint(40, 11, 3), clearPixel);

    const TestImage rounded =
        rendered(artwork(RoundedRectangle(8, RoundedCornerStyle::continuous), {{10, 10}, {40, 20}}), 3);
    EXPECT_EQ(rounded.pixelAtPoint(10.2, 10.2, 3), clearPixel);
    EXPECT_EQ(rounded.pixelAtPoint(49.8, 29.8, 3), clearPixel);
    EXPECT_EQ(rounded.pixelAtPoint(11, 20, 3), opaque(255, 0, 0));
}

TEST(ImageRendering, SVGEmbedsTheImage) {
    RenderSurface surface;
    surface.size = {60, 40};
    surface.scale = 2;
    const Expected<std::string> svg =
        sharedRenderer().renderSVG(surface, artwork(Circle(), {{10, 10}, {40, 20}}));
    ASSERT_TRUE(svg.hasValue()) << svg.error().message;
    EXPECT_NE(svg->find("data:image/png;base64"), std::string::npos);
}

}  // namespace
