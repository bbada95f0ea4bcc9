/*
 * Checks progress bars and rings by reading pixels of boxes placed by hand. progressAt passes tint
 * and style through the environment and gives the tree its instant, from which timer bars take
 * their progress; filledLength turns a pixel row back into a length in points. The tests tell fill
 * from track by alpha, 255 for the one and 64 for the other.
 */
#include "RenderFixtures.h"

#include <cmath>

namespace {

const Color tint = Color::rgb8(127, 209, 192);
const Date start = Date::fromTimeIntervalSinceReferenceDate(1000);

LayoutTree progressAt(const View& progress, ProgressViewStyle style, const Rect& frame, Date instant) {
    EnvironmentValues environment;
    environment.tint = tint;
    environment.progressViewStyle = style;
    return surfaceOf({100, 40}, {placed(progress, frame, {}, environment)}, instant);
}

// How far along the bar the full tint reaches, in points.
double filledLength(const TestImage& image, double y, double scale) {
    // Keeps the last fully opaque pixel, so the track and a blended end do not count; 0 when there
    // is none. The + 1 takes the pixel's right edge: pixel 101 at 2x gives 102 / 2 = 51 points.
    double length = 0;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, static_cast<int>(y * scale)).alpha == 255) length = (x + 1) / scale;
    }
    return length;
}

TEST(ProgressRendering, LinearBarFillsItsShareInTheTintOverAFaintTrack) {
    const Rect frame{{0, 18}, {100, 4}};
    const TestImage image =
        rendered(progressAt(ProgressView(ProgressValue{37, 72}), ProgressViewStyle::linear, frame, start), 2);
    // The share is 51.39 points; the half point allowed is one pixel at 2x.
    EXPECT_NEAR(filledLength(image, 20, 2), 100.0 * 37 / 72, 0.5);
    EXPECT_EQ(image.pixelAtPoint(20, 20, 2), opaque(127, 209, 192));
    const Pixel track = image.pixelAtPoint(80, 20, 2);
    EXPECT_EQ(track.alpha, 64);
    // Premultiplied storage loses precision at low alpha: 209 * 64 / 255 is kept as 52, which
    // reads back as about 207.
    EXPECT_NEAR(track.green, 209, 2);
    EXPECT_EQ(image.pixelAtPoint(50, 10, 2), clearPixel);
}

TEST(ProgressRendering, TimerBarMovesWithTheTreesInstant) {
    const Rect frame{{0, 18}, {100, 4}};
    const DateInterval range{start, start.addingTimeInterval(100)};
    struct Case {
        bool countsDown;
        double elapsed;
        double filled;
    };
    // Counting down shows what is left, 100 - 25 = 75. Instants outside the range are held at its
    // ends: 250 seconds is full, -5 is empty.
    for (const Case c :
         {Case{false, 25, 25}, Case{true, 25, 75}, Case{false, 250, 100}, Case{false, -5, 0}}) {
        SCOPED_TRACE(c.elapsed);
        const View bar = ProgressView(ProgressTimer{range, c.countsDown});
        const TestImage image = rendered(
            progressAt(bar, ProgressViewStyle::automatic, frame, start.addingTimeInterval(c.elapsed)), 2);
        EXPECT_NEAR(filledLength(image, 20, 2), c.filled, 0.5);
    }
}

TEST(ProgressRendering, RingFillsClockwiseFromTheTop) {
    const Rect frame{{41, 11}, {18, 18}};
    const TestImage image = rendered(
        progressAt(ProgressView(ProgressValue{0.25, 1}), ProgressViewStyle::circular, frame, start), 3);
    // The line is 14% of the 18-point box and lies inside it, so its middle runs at (18 - 2.52) /
    // 2 = 7.74 points.
    const double radius = (18 - 18 * 0.14) / 2;
    const auto onRing = [&](double degreesFromTop) {
        // Angle 0 points right and y grows downwards, so taking off 90 starts at the top and
        // larger angles go clockwise.
        const double angle = (degreesFromTop - 90) * M_PI / 180;
        return image.pixelAtPoint(50 + radius * std::cos(angle), 20 + radius * std::sin(angle), 3);
    };
    EXPECT_EQ(onRing(45), opaque(127, 209, 192));
    EXPECT_EQ(onRing(80), opaque(127, 209, 192));
    EXPECT_EQ(onRing(180).alpha, 64);
    EXPECT_EQ(onRing(300).alpha, 64);
    EXPECT_EQ(image.pixelAtPoint(50, 20, 3), clearPixel);
}

}  // namespace
