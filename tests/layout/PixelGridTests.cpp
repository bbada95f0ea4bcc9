#include "platform/layout/PixelGrid.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

struct Case {
    double scale;
    Rect frame;
    Rect expected;
};

TEST(PixelGrid, EdgesGoToTheNearestPixelAndSizesFollowFromThem) {
    const std::vector<Case> cases = {
        // The medium widget's progress bar: 377.7 to 386.7 pixels at 3x becomes 378 to 387.
        {3, {{13, 125.9}, {312, 3}}, {{13, 126}, {312, 3}}},
        // At 2x the same bar runs from 251.8 to 257.8 pixels: 252 to 258.
        {2, {{13, 125.9}, {312, 3}}, {{13, 126}, {312, 3}}},
        // The size is not rounded on its own: edges at 1.4 and 3.4 pixels give 1 to 3,
        // edges at 1.6 and 3.4 give 2 to 3.
        {1, {{1.4, 1.6}, {2, 1.8}}, {{1, 2}, {2, 1}}},
        // A third of a point at 3x is a whole pixel and stays.
        {3, {{52.0 / 3, 1.0 / 3}, {100.0 / 3, 2.0 / 3}}, {{52.0 / 3, 1.0 / 3}, {100.0 / 3, 2.0 / 3}}},
        // Halves go up everywhere, also below zero.
        {2, {{-0.25, 0.25}, {0.5, 0.5}}, {{0, 0.5}, {0.5, 0.5}}},
        // A box thinner than half a pixel between two boundaries is gone.
        {3, {{10.05, 0}, {0.1, 1}}, {{10, 0}, {0, 1}}},
    };
    for (const Case& c : cases) {
        const Rect aligned = PixelGrid(c.scale).aligned(c.frame);
        EXPECT_DOUBLE_EQ(aligned.minX(), c.expected.minX()) << c.scale;
        EXPECT_DOUBLE_EQ(aligned.minY(), c.expected.minY()) << c.scale;
        EXPECT_DOUBLE_EQ(aligned.size.width, c.expected.size.width) << c.scale;
        EXPECT_DOUBLE_EQ(aligned.size.height, c.expected.size.height) << c.scale;
    }
}

TEST(PixelGrid, FramesThatMeetInPointsStillMeetInPixels) {
    // Three columns sharing a row of 100 points: each starts where the one before it
    // ends, however the thirds fall between pixels and however the sums were rounded.
    const double third = 100.0 / 3;
    const std::vector<Rect> columns = {
        {{0.1, 0}, {third, 10}}, {{0.1 + third, 0}, {third, 10}}, {{0.1 + third + third, 0}, {third, 10}}};
    for (const double scale : {1.0, 2.0, 3.0}) {
        const PixelGrid grid(scale);
        for (std::size_t i = 1; i < columns.size(); ++i)
            EXPECT_DOUBLE_EQ(grid.aligned(columns[i - 1]).maxX(), grid.aligned(columns[i]).minX()) << scale;
        // An edge reached by adding lengths, a rounding error short of a half pixel,
        // rounds as the half does.
        const double half = 0.5 / scale;
        EXPECT_DOUBLE_EQ(grid.aligned(0.1 + 0.2 - 0.3 + half), grid.aligned(half)) << scale;
    }
}

TEST(PixelGrid, LeavesWhatItCannotRoundAsItIs) {
    const double infinity = std::numeric_limits<double>::infinity();
    const Rect unbounded{{0, 0}, {infinity, 3}};
    EXPECT_EQ(PixelGrid(3).aligned(unbounded).size.width, infinity);
    const Rect frame{{1.4, 1.4}, {2, 2}};
    EXPECT_EQ(PixelGrid(0).aligned(frame), frame);
    EXPECT_EQ(PixelGrid(std::numeric_limits<double>::quiet_NaN()).aligned(frame), frame);
}

}  // namespace
