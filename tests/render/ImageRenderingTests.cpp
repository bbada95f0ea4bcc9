#include "RenderFixtures.h"

#include "platform/uikit/UIImage.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// A cover larger than its box is brought to the box's pixels once, with the filter that
// painting it scaled uses, and every frame paints those pixels as they are: the frame
// shows what painting the decode scaled into the box shows, and the image keeps the
// box-sized pixels. The cover's decode shrinks a little (interpolated) and by almost
// half (averaged over more than one source row a pixel), made in strips of rows.
TEST(ImageRendering, ACoverLargerThanItsBoxIsPaintedFromPixelsOfTheBoxsSize) {
    const Bitmap ramps = Bitmap::generated(520, 520, [](int x, int y) {
        return RGBA8{std::uint8_t(x / 3), std::uint8_t((x * y) % 251), std::uint8_t(255 - y / 3), 255};
    });
    const Data jpeg = *UIImage::jpegData(ramps, 0.9);
    const struct {
        double side;  // of the box, in points at 3x
        int decoded;  // the JPEG's cheapest decode that covers the box's pixels
    } cases[] = {{100, 325}, {25, 130}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        const auto cover = UIImage::fromData(jpeg);
        ASSERT_NE(cover, nullptr);
        const Rect box{{10, 20}, {c.side, c.side}};
        const int pixels = int(c.side * 3);
        const LayoutTree tree = surfaceOf({120, 140}, {placed(Image::uiImage(cover).resizable(), box)});
        const TestImage frame = rendered(tree, 3);

        const auto decode = UIImage::fromData(jpeg)->decoded(pixels, pixels);
        ASSERT_EQ(decode->width, c.decoded);
        CairoSurfacePtr target(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 360, 420));
        CairoSurfacePtr source(cairo_image_surface_create_for_data(
            const_cast<unsigned char*>(decode->pixels.data()), CAIRO_FORMAT_ARGB32, decode->width,
            decode->height, decode->stride));
        {
            CairoPtr cr(cairo_create(target.get()));
            cairo_translate(cr.get(), 30, 60);
            cairo_scale(cr.get(), double(pixels) / c.decoded, double(pixels) / c.decoded);
            cairo_set_source_surface(cr.get(), source.get(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
            cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
            cairo_rectangle(cr.get(), 0, 0, c.decoded, c.decoded);
            cairo_fill(cr.get());
        }
        cairo_surface_flush(target.get());
        const auto* painted = cairo_image_surface_get_data(target.get());
        const int stride = cairo_image_surface_get_stride(target.get());
        int largest = 0;
        for (int y = 60; y < 60 + pixels; ++y)
            for (int x = 30; x < 30 + pixels; ++x) {
                std::uint32_t word;
                std::memcpy(&word, painted + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 4, 4);
                for (int shift = 0; shift < 32; shift += 8)
                    largest = std::max(largest, std::abs(int((word >> shift) & 0xFF) -
                                                         int((frame.word(x, y) >> shift) & 0xFF)));
            }
        // Filtered at the tile's own origin rather than at its place in the frame, a
        // sample may fall a step of the filter's weights apart: at most 2 in 255 between
        // neighbours as unlike as these.
        EXPECT_LE(largest, 2);
        EXPECT_EQ(frame.pixelAtPoint(9.9, 21, 3), clearPixel);
        EXPECT_EQ(frame.pixelAtPoint(10 + c.side + 0.1, 21, 3), clearPixel);

        const auto kept = cover->decoded(pixels, pixels, [](UIImage::RowReader&, PixelSize) {
            ADD_FAILURE() << "the box-sized pixels were not kept";
            return std::shared_ptr<const Bitmap>();
        });
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->width, pixels);
        EXPECT_EQ(kept->height, pixels);
    }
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
