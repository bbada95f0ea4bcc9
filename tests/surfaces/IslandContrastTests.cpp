// The expanded Dynamic Island's titles as drawn: the island is black in either scheme,
// so the title and the podcast must read on black in both.

#include "tests/surfaces/SurfaceTesting.h"

#include "platform/render/Renderer.h"
#include "tests/support/TestImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>

namespace {

constexpr double scale = 3;

double luminance(const Pixel& pixel) {
    const auto linear = [](int component) {
        const double c = component / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(pixel.red) + 0.7152 * linear(pixel.green) + 0.0722 * linear(pixel.blue);
}

double contrast(const Pixel& a, const Pixel& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The background of a text's frame (its most common pixel) and the pixel of the
// glyphs that stands out from it most: the text's own colour at the core of a stroke.
double textContrast(const TestImage& image, const Rect& frame) {
    std::map<std::tuple<int, int, int>, int> counts;
    const int left = int(frame.minX() * scale), right = int(frame.maxX() * scale);
    const int top = int(frame.minY() * scale), bottom = int(frame.maxY() * scale);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const Pixel p = image.pixel(x, y);
            ++counts[{p.red, p.green, p.blue}];
        }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    const Pixel background{std::get<0>(most->first), std::get<1>(most->first), std::get<2>(most->first), 255};
    double best = 1;
    for (const auto& [rgb, count] : counts)
        best = std::max(
            best, contrast(background, Pixel{std::get<0>(rgb), std::get<1>(rgb), std::get<2>(rgb), 255}));
    return best;
}

TEST(IslandContrast, TitleAndPodcastReadOnTheBlackIslandInBothSchemes) {
    const Renderer renderer;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        JSON state = activityState();
        state["dark"] = dark;
        const LaidOutSurface surface =
            RealSurfaces::shared().activity(SurfaceKind::dynamicIslandExpanded, state, renderer.measurer());
        const Expected<Data> png = renderer.renderPNG(renderSurfaceOf(surface, scale), surface.trees);
        ASSERT_TRUE(png) << png.error().message;
        const TestImage image = *TestImage::fromPNG(*png);
        // The island's own background, between its top edge and the regions.
        const Pixel island = image.pixelAtPoint(surface.size.width / 2, 3, scale);
        EXPECT_LT(luminance(island), 0.01) << island;
        for (const std::string text : {"第 47 期", "慢车电台"}) {
            SCOPED_TRACE(text);
            const std::vector<const LayoutNode*> found = findAll(surface, isText(text));
            ASSERT_EQ(found.size(), 1u);
            EXPECT_GE(textContrast(image, found.front()->frame), 4.5);
        }
    }
}

}  // namespace
