#include "RenderFixtures.h"

#include "platform/uikit/UIImage.h"
#include "tests/support/PngReadBack.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <tuple>

namespace {

const Font titleFont = Font::system(17, Font::Weight::bold);
const std::string title = "Edge 第 87 集";

// A frame three bands tall at 3x, with something crossing every band edge (rows 128
// and 256, at 42.7 and 85.3 points): a half-transparent capsule, an image, a line of
// Latin and Chinese text whose glyphs straddle the first edge, all inside a rounded
// surface with a translucent background.
LayoutTree crossingTree() {
    const Bitmap bitmap = Bitmap::generated(64, 64, [](int x, int y) {
        return RGBA8{std::uint8_t(x * 4), std::uint8_t(y * 4), 160, std::uint8_t(128 + x)};
    });
    const View image = Image::uiImage(UIImage::fromData(*UIImage::pngData(bitmap))).resizable();

    EnvironmentValues text;
    text.font = titleFont;
    text.foregroundStyle = Color::rgb8(27, 36, 38);
    const MeasuredText measured = sharedRenderer().measurer().measure(
        {title, titleFont, std::nullopt, TextAlignment::leading, infinity});
    // The baseline just below the first band edge, so ascenders reach above it.
    const Rect textBox{{8, 46 - measured.lines.front().baseline}, measured.size};
    LayoutNode line = placed(Text(title), textBox, {}, text);
    line.text = title;
    line.lines = measured.lines;

    return surfaceOf({100, 120},
                     {placed(Capsule().fill(Color::rgb8(200, 30, 40).opacity(0.5)), {{4, 30}, {92, 70}}),
                      placed(image, {{50, 35}, {40, 60}}), line});
}

RenderSurface roundedSurface() {
    RenderSurface surface;
    surface.size = {100, 120};
    surface.scale = 3;
    surface.shape = RoundedRectangle(20, RoundedCornerStyle::continuous);
    surface.background = Color::rgb8(250, 248, 242).opacity(0.9);
    return surface;
}

// The same trees drawn in one pass on a whole surface, written by cairo's own PNG
// writer: the reference for both the bands and the undoing of premultiplied alpha.
TestImage drawnWhole(const LayoutTree& tree, const RenderSurface& surface) {
    const int width = int(surface.size.width * surface.scale),
              height = int(surface.size.height * surface.scale);
    CairoSurfacePtr target(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    {
        CairoPtr cr(cairo_create(target.get()));
        cairo_scale(cr.get(), surface.scale, surface.scale);
        sharedRenderer().draw(cr.get(), surface, std::span<const LayoutTree>(&tree, 1), surface.scale);
    }
    std::vector<std::uint8_t> bytes;
    cairo_surface_write_to_png_stream(
        target.get(),
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    Expected<TestImage> image = TestImage::fromPNG(Data(std::move(bytes)));
    EXPECT_TRUE(image.hasValue());
    return image ? *image : TestImage{};
}

// Two PNGs that libdeflate and libpng both read back as the same pixels.
void expectSamePixels(const Expected<Data>& png, const Expected<Data>& reference) {
    ASSERT_TRUE(png.hasValue()) << png.error().message;
    ASSERT_TRUE(reference.hasValue()) << reference.error().message;
    const Expected<ReadBackPNG> read = readBackPNG(*png), expected = readBackPNG(*reference);
    ASSERT_TRUE(read.hasValue()) << read.error().message;
    ASSERT_TRUE(expected.hasValue()) << expected.error().message;
    EXPECT_TRUE(*read == *expected);
}

// The largest difference of one premultiplied component between two images.
int largestDifference(const TestImage& one, const TestImage& other) {
    int largest = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            for (int shift = 0; shift < 32; shift += 8)
                largest = std::max(largest, std::abs(int((one.word(x, y) >> shift) & 0xFF) -
                                                     int((other.word(x, y) >> shift) & 0xFF)));
    return largest;
}

TEST(BandedRendering, PngHoldsTheSamePixelsAsOneWholeDrawAcrossBandEdges) {
    const LayoutTree tree = crossingTree();
    const RenderSurface surface = roundedSurface();
    const Expected<Data> png = sharedRenderer().renderPNG(surface, tree);
    ASSERT_TRUE(png.hasValue()) << png.error().message;
    const Expected<TestImage> banded = TestImage::fromPNG(*png);
    ASSERT_TRUE(banded.hasValue());
    const TestImage whole = drawnWhole(tree, surface);
    ASSERT_EQ(banded->width(), 300);
    ASSERT_EQ(banded->height(), 360);
    ASSERT_EQ(whole.width(), 300);
    // Edge coverage of the surface's outline may round one step apart where a band
    // starts; nothing else differs.
    EXPECT_LE(largestDifference(*banded, whole), 1);

    // Straight alpha: the translucent background alone keeps its own colour (250
    // stored premultiplied by 0.9 comes back as 249).
    EXPECT_EQ(banded->pixelAtPoint(50, 10, 3), (Pixel{249, 248, 242, 230}));
    // The title's ink reaches across the first band edge.
    EXPECT_GT(banded->inkedPixels(24, 120, 120, 8), 0);
    EXPECT_EQ(banded->pixelAtPoint(1, 1, 3), clearPixel);
}

TEST(BandedRendering, RenderersAndMeasurersOnSeveralThreadsShareTheFontsSafely) {
    const LayoutTree tree = crossingTree();
    const RenderSurface surface = roundedSurface();
    const Expected<Data> expected = sharedRenderer().renderPNG(surface, tree);
    ASSERT_TRUE(expected.hasValue());

    constexpr int rounds = 3;
    std::vector<Expected<Data>> drawn(2, Error{"not drawn"});
    std::vector<MeasuredText> measured(rounds);
    const Renderer other;
    std::thread first([&] {
        for (int i = 0; i < rounds; ++i) drawn[0] = sharedRenderer().renderPNG(surface, tree);
    });
    std::thread second([&] {
        for (int i = 0; i < rounds; ++i) drawn[1] = other.renderPNG(surface, tree);
    });
    std::thread third([&] {
        const PangoTextMeasurer measurer;
        for (int i = 0; i < rounds; ++i)
            measured[i] =
                measurer.measure({title + std::to_string(i), titleFont, 1, TextAlignment::leading, 60});
    });
    first.join();
    second.join();
    third.join();
    for (const Expected<Data>& png : drawn) {
        ASSERT_TRUE(png.hasValue());
        EXPECT_TRUE(*png == *expected);
    }
    for (const MeasuredText& text : measured) EXPECT_EQ(text.lines.size(), 1u);
}

// Also on a surface wide enough (1050 × 900 pixels) that its bands are encoded on the band
// workers while the next is drawn, the two band surfaces taking turns.
TEST(BandedRendering, ImagesDecodedIntoTheBandsMatchOneWholeDraw) {
    // Stripes one source row apart, so a row drawn from the wrong place in the window
    // shows at once.
    const Bitmap stripes = Bitmap::generated(480, 960, [](int x, int y) {
        return RGBA8{std::uint8_t(y % 2 ? 230 : 20), std::uint8_t(x / 2), std::uint8_t(y / 4), 255};
    });
    // JPEG and PNG stream their rows into the bands; interlaced PNG decodes whole.
    for (const auto& [name, encoded, width] : {std::tuple{"jpeg", UIImage::jpegData(stripes, 0.95), 100.0},
                                               std::tuple{"png", UIImage::pngData(stripes), 100.0},
                                               std::tuple{"png, shared", UIImage::pngData(stripes), 350.0}}) {
        SCOPED_TRACE(name);
        const auto decodable = UIImage::fromData(*encoded);
        ASSERT_NE(decodable, nullptr);
        const View image = Image::uiImage(decodable).resizable();
        // 300 points at 3x is eight bands. A tall image down every band, the same image at
        // the same size twice, and one decoded four source rows to a pixel (the 1/8 scale is
        // the smallest) across the first band edge at 42.7 points.
        const LayoutTree tree = surfaceOf(
            {width, 300}, {placed(image, {{2, 10.2}, {60, 250}}), placed(image, {{64, 20}, {30, 12}}),
                           placed(image, {{64, 150}, {30, 12}}), placed(image, {{70, 35.3}, {20, 10}})});
        RenderSurface surface;
        surface.size = {width, 300};
        surface.scale = 3;
        surface.shape = RoundedRectangle(16, RoundedCornerStyle::continuous);

        const Expected<Data> png = sharedRenderer().renderPNG(surface, tree);
        ASSERT_TRUE(png.hasValue()) << png.error().message;
        const Expected<TestImage> banded = TestImage::fromPNG(*png);
        ASSERT_TRUE(banded.hasValue());
        const TestImage whole = drawnWhole(tree, surface);
        ASSERT_EQ(banded->height(), whole.height());
        EXPECT_LE(largestDifference(*banded, whole), 1);
        EXPECT_GT(banded->inkedPixels(30, 30, 120, 700), 0);
    }
}

// A surface drawn again with a bar grown, as a clock tick redraws it: with the last
// frame's history the PNG is the very one a fresh frame makes, which at this size (4.3 MB
// of pixels) shares its encoding with the band workers.
TEST(BandedRendering, AFrameDrawnWithItsHistoryIsTheFreshFramesPng) {
    RenderSurface surface = roundedSurface();
    surface.size = {400, 300};
    const auto tree = [](double fill) {
        return surfaceOf(
            {400, 200},
            {placed(Capsule().fill(Color::rgb8(60, 140, 120)), {{20, 150}, {fill, 6}}),
             placed(Capsule().fill(Color::rgb8(200, 30, 40).opacity(0.5)), {{10, 10}, {380, 60}})});
    };
    PngFrameHistory history;
    for (double fill : {100.0, 101.5, 101.5, 240.0}) {
        SCOPED_TRACE(fill);
        const LayoutTree frame = tree(fill);
        const Expected<Data> reusing = sharedRenderer().renderPNG(surface, std::span(&frame, 1), history);
        const Expected<Data> fresh = sharedRenderer().renderPNG(surface, frame);
        expectSamePixels(reusing, fresh);
        if (fill != 100.0) {
            EXPECT_GT(history.reusedGroups(), 0);
        }
    }
}

// A frame drawn with the history of the surface's last frame draws again only the bands
// where its trees draw something else: a bar that runs with the clock, at the bottom of
// a frame three bands tall, is drawn in its own band; a shape of another size or colour
// makes every band drawn. The PNG is the fresh frame's each time.
TEST(BandedRendering, AFrameDrawnWithTheLastOnesTreesDrawsOnlyTheBandsThatChanged) {
    const RenderSurface surface = roundedSurface();
    EnvironmentValues linear;
    linear.progressViewStyle = ProgressViewStyle::linear;
    linear.tint = Color::rgb8(60, 140, 120);
    const Date start = Date::fromTimeIntervalSince1970(1000);
    const auto tree = [&](double seconds, double width, int red) {
        const View bar = ProgressView(
            ProgressTimer{.timerInterval = {start, start.addingTimeInterval(60)}, .countsDown = false});
        return surfaceOf(
            {100, 120},
            {placed(Capsule().fill(Color::rgb8(red, 30, 40).opacity(0.5)), {{4, 4}, {width, 20}}),
             placed(bar, {{10, 100}, {80, 8}}, {}, linear)},
            start.addingTimeInterval(seconds));
    };
    const struct {
        double seconds;
        double width;
        int red;
        int drawnBands;
    } frames[] = {{1, 92, 200, 3},  {2, 92, 200, 1},  {30, 92, 200, 1}, {30, 92, 200, 0},
                  {31, 60, 200, 3}, {32, 60, 200, 1}, {32, 60, 120, 3}};
    FrameHistory history;
    for (const auto& frame : frames) {
        SCOPED_TRACE(std::to_string(frame.seconds) + " s, capsule " + std::to_string(frame.width) + " red " +
                     std::to_string(frame.red));
        const LayoutTree drawn = tree(frame.seconds, frame.width, frame.red);
        const Expected<Data> reusing = sharedRenderer().renderPNG(surface, std::span(&drawn, 1), history);
        const Expected<Data> fresh = sharedRenderer().renderPNG(surface, drawn);
        expectSamePixels(reusing, fresh);
        EXPECT_EQ(history.bands(), 3);
        EXPECT_EQ(history.drawnBands(), frame.drawnBands);
    }
}

// A tick draws again only the rows its bar and its changed text reach, each band clipped
// to them, over outlines whose slanted edges cross the clip's first and last rows: a
// translucent circle and a triangle's long straight sides behind both, and the surface's
// own rounded corners beside the bar.
// Every frame reads back as the fresh frame's pixels.
TEST(BandedRendering, ATickDrawsOnlyTheRowsThatMoveAndReadsBackAsTheFreshFrame) {
    const RenderSurface surface = roundedSurface();
    EnvironmentValues linear;
    linear.progressViewStyle = ProgressViewStyle::linear;
    linear.tint = Color::rgb8(60, 140, 120);
    EnvironmentValues small;
    small.font = Font::system(9);
    small.foregroundStyle = Color::rgb8(27, 36, 38).opacity(0.8);
    const Date start = Date::fromTimeIntervalSince1970(1000);
    const auto tree = [&](int seconds) {
        const View bar = ProgressView(
            ProgressTimer{.timerInterval = {start, start.addingTimeInterval(60)}, .countsDown = false});
        const std::string time = "0:" + std::string(seconds < 10 ? "0" : "") + std::to_string(seconds);
        const MeasuredText measured = sharedRenderer().measurer().measure(
            {time, small.font, std::nullopt, TextAlignment::leading, infinity});
        // The text's baseline at 88 points, its digits across the band edge at 85.3, in a
        // frame that holds any time, as a timer's text is given.
        LayoutNode text = placed(
            Text(time), {{40, 88 - measured.lines.front().baseline}, {30, measured.size.height}}, {}, small);
        text.text = time;
        text.lines = measured.lines;
        EnvironmentValues tinted;
        tinted.foregroundStyle = Color::rgb8(200, 120, 30).opacity(0.7);
        return surfaceOf({100, 120},
                         {placed(Circle().fill(Color::rgb8(30, 90, 200).opacity(0.6)), {{25, 70}, {50, 50}}),
                          placed(Image::systemName("play.fill"), {{10, 62}, {70, 56}}, {}, tinted),
                          placed(bar, {{6, 100}, {88, 8}}, {}, linear), text},
                         start.addingTimeInterval(seconds));
    };
    FrameHistory history;
    int last = 0;
    for (int seconds : {1, 2, 3, 9, 10, 11, 11, 47}) {
        SCOPED_TRACE(std::to_string(seconds) + " s");
        const LayoutTree drawn = tree(seconds);
        const Expected<Data> reusing = sharedRenderer().renderPNG(surface, std::span(&drawn, 1), history);
        const Expected<Data> fresh = sharedRenderer().renderPNG(surface, drawn);
        expectSamePixels(reusing, fresh);
        EXPECT_EQ(history.rows(), 360);
        if (seconds == 1) {
            EXPECT_EQ(history.drawnRows(), 360);
        } else if (seconds == last) {
            EXPECT_EQ(history.drawnRows(), 0);
        } else {
            // At most the rows from the text's digits (below 80 points) to the bar's end
            // (108 points and one to spare): 90 of the 360. The bar alone is 33 rows.
            EXPECT_GE(history.drawnRows(), 33);
            EXPECT_LE(history.drawnRows(), 90);
        }
        last = seconds;
    }
}

// A bar that moves with the clock drawn again at heights across the whole frame, over
// outlines whose slanted and curved edges cross its rows (two triangles, a circle, a
// rounded rectangle's corners and the surface's): each tick reads back as the fresh
// frame's pixels. Drawing such rows under a clip, or on a smaller surface, gave some
// pixels another step of coverage (at 25.31 points, one pixel of a corner four rows
// from the clip's edge).
TEST(BandedRendering, ABarDrawnAgainAtAnyHeightOverSlantedEdgesReadsBackAsTheFreshFrame) {
    const RenderSurface surface = roundedSurface();
    EnvironmentValues linear;
    linear.progressViewStyle = ProgressViewStyle::linear;
    linear.tint = Color::rgb8(60, 140, 120);
    EnvironmentValues orange, teal;
    orange.foregroundStyle = Color::rgb8(200, 120, 30).opacity(0.7);
    teal.foregroundStyle = Color::rgb8(20, 120, 130).opacity(0.5);
    const Date start = Date::fromTimeIntervalSince1970(1000);
    for (double y : {2.0, 25.31, 40.1, 41.9, 44.6, 63.37, 84.2, 86.9, 99.95, 113.2}) {
        SCOPED_TRACE(std::to_string(y) + " points down");
        const auto tree = [&](int seconds) {
            const View bar = ProgressView(
                ProgressTimer{.timerInterval = {start, start.addingTimeInterval(60)}, .countsDown = false});
            return surfaceOf(
                {100, 120},
                {placed(Circle().fill(Color::rgb8(30, 90, 200).opacity(0.6)), {{25, 40}, {50, 70}}),
                 placed(Image::systemName("play.fill"), {{10, 3}, {70, 113}}, {}, orange),
                 placed(Image::systemName("forward.fill"), {{3, 20}, {90, 50}}, {}, teal),
                 placed(RoundedRectangle(13, RoundedCornerStyle::continuous)
                            .fill(Color::rgb8(90, 10, 10).opacity(0.3)),
                        {{7.3, 11.1}, {77.7, 93.3}}),
                 placed(bar, {{6, y}, {88, 3}}, {}, linear)},
                start.addingTimeInterval(seconds));
        };
        FrameHistory history;
        for (int seconds : {1, 2}) {
            const LayoutTree drawn = tree(seconds);
            expectSamePixels(sharedRenderer().renderPNG(surface, std::span(&drawn, 1), history),
                             sharedRenderer().renderPNG(surface, drawn));
        }
        // The bar's 3 points and one to spare on each side, and a pixel beyond those.
        EXPECT_LE(history.drawnRows(), 5 * 3 + 3);
        EXPECT_GT(history.drawnRows(), 0);
    }
}

}  // namespace
