// The lock screen drawn second after second as the host draws a surface that moves with
// the clock: each frame with the history of the one before, which draws again only the
// rows the bar and the time texts reach. libdeflate and libpng read every frame back as
// the pixels of a fresh frame of the same instant.

#include "tests/surfaces/SurfaceTesting.h"

#include "platform/render/Renderer.h"
#include "tests/support/PngReadBack.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const Renderer& renderer() {
    static const Renderer shared;
    return shared;
}

struct Frames {
    Expected<Data> ticked;
    Expected<Data> fresh;
};

Frames drawBoth(const LaidOutSurface& surface, FrameHistory& history) {
    const RenderSurface target = renderSurfaceOf(surface, surface.scale);
    return {renderer().renderPNG(target, surface.trees, history),
            renderer().renderPNG(target, surface.trees)};
}

// libdeflate and libpng read the ticked frame back as the fresh frame's pixels.
void expectSamePixels(const Frames& frames) {
    ASSERT_TRUE(frames.ticked.hasValue()) << frames.ticked.error().message;
    ASSERT_TRUE(frames.fresh.hasValue()) << frames.fresh.error().message;
    const Expected<ReadBackPNG> ticked = readBackPNG(*frames.ticked), fresh = readBackPNG(*frames.fresh);
    ASSERT_TRUE(ticked.hasValue()) << ticked.error().message;
    ASSERT_TRUE(fresh.hasValue()) << fresh.error().message;
    EXPECT_TRUE(*ticked == *fresh);
}

JSON playing(bool dark) {
    JSON state = activityState();
    state["playing"] = true;
    state["dark"] = dark;
    return state;
}

TEST(ClockTick, EachSecondDrawsOnlyTheMovingRowsAndReadsBackAsTheFreshFrame) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        FrameHistory history;
        // Seconds one after another, one that turns the minute, a jump of ten minutes and
        // the same instant again.
        const double seconds[] = {0, 1, 2, 49, 50, 650, 650};
        for (std::size_t i = 0; i < std::size(seconds); ++i) {
            SCOPED_TRACE(std::to_string(seconds[i]) + " s on");
            const LaidOutSurface surface =
                RealSurfaces::shared().activity(SurfaceKind::lockScreen, playing(dark), renderer().measurer(),
                                                sampleInstant().addingTimeInterval(seconds[i]));
            expectSamePixels(drawBoth(surface, history));
            ASSERT_GT(history.bands(), 2);
            if (i == 0) {
                EXPECT_EQ(history.drawnRows(), history.rows());
            } else if (seconds[i] == seconds[i - 1]) {
                EXPECT_EQ(history.drawnRows(), 0);
            } else {
                // Only the rows of the bar and the time texts are drawn again: under a
                // quarter of the frame's. The title and the tile at the top are taken from
                // the last frame.
                EXPECT_GT(history.drawnRows(), 0);
                EXPECT_LT(history.drawnRows(), history.rows() / 4);
                EXPECT_LT(history.drawnBands(), history.bands());
            }
        }
    }
}

TEST(ClockTick, AFrameThatChangesMoreThanTheClockIsDrawnWhole) {
    struct Case {
        const char* name;
        const char* key;
        JSON value;
    };
    const Case cases[] = {
        {"another title", "title", "第 48 期"},
        {"the other colour scheme", "dark", true},
        {"paused", "playing", false},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.name);
        FrameHistory history;
        const Date instant = sampleInstant();
        expectSamePixels(drawBoth(RealSurfaces::shared().activity(SurfaceKind::lockScreen, playing(false),
                                                                  renderer().measurer(), instant),
                                  history));
        JSON changed = playing(false);
        changed[change.key] = change.value;
        expectSamePixels(
            drawBoth(RealSurfaces::shared().activity(SurfaceKind::lockScreen, changed, renderer().measurer(),
                                                     instant.addingTimeInterval(1)),
                     history));
        EXPECT_EQ(history.drawnRows(), history.rows());
    }
}

}  // namespace
