// Artwork that is not square is scaled to fill its tile and cut at the tile's frame: it
// never draws over the titles, the buttons or the widget's background.

#include "tests/surfaces/SurfaceTesting.h"

#include "platform/render/Renderer.h"
#include "tests/support/TestImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double scale = 2;
const Pixel lightBackground{252, 250, 244, 255};
const Pixel red{220, 40, 40, 255};
const Pixel blue{40, 40, 220, 255};

bool near(const Pixel& a, const Pixel& b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

// The background as it can show outside the tile: opaque, or faded where the widget's
// own rounded corners cut it (unpremultiplying a faint pixel loses precision).
bool isBackground(const Pixel& pixel) {
    if (pixel.alpha == 255) return near(pixel, lightBackground, 1);
    return pixel.alpha <= 16 || near(pixel, lightBackground, 8);
}

TestImage render(const Renderer& renderer, const LaidOutSurface& surface) {
    const Expected<Data> png = renderer.renderPNG(renderSurfaceOf(surface, scale), surface.trees);
    if (!png) {
        ADD_FAILURE() << png.error().message;
        return {};
    }
    return *TestImage::fromPNG(*png);
}

TEST(ArtworkBounds, WideAndTallArtworkStayInsideTheirTileInEveryFamily) {
    struct Artwork {
        const char* name;
        int width, height;
    };
    struct Family {
        WidgetFamily family;
        double cornerRadius;
    };
    const Renderer renderer;
    for (const Artwork artwork : {Artwork{"wide", 300, 100}, Artwork{"tall", 100, 300}}) {
        for (const Family f : {Family{WidgetFamily::systemSmall, 10}, Family{WidgetFamily::systemMedium, 8},
                               Family{WidgetFamily::systemLarge, 12}}) {
            const std::string name =
                std::string(artwork.name) + " artwork, " + std::string(widgetFamilyName(f.family));
            // Nothing but the tile on the background: no texts, no buttons, no bar.
            WidgetContainer container;
            container.write({{"art", "art.png"}, {"empty", true}}, artworkPNG(artwork.width, artwork.height));
            const LaidOutSurface surface = RealSurfaces::shared().widget(f.family, renderer.measurer());
            const Rect tile = tileFrame(surface);
            const TestImage image = render(renderer, surface);
            ASSERT_FALSE(image.empty()) << name;

            // Every pixel whose centre lies more than one pixel outside the tile is background.
            int spilled = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const double px = (x + 0.5) / scale, py = (y + 0.5) / scale;
                    const double margin = 1 / scale;
                    const bool nearTile = px > tile.minX() - margin && px < tile.maxX() + margin &&
                                          py > tile.minY() - margin && py < tile.maxY() + margin;
                    if (!nearTile && !isBackground(image.pixel(x, y))) ++spilled;
                }
            EXPECT_EQ(spilled, 0) << name << ": pixels drawn outside the tile " << tile;

            // The image fills the tile up to its edges, centred: red on the leading half,
            // blue on the trailing half, along every edge (inside the rounded corners).
            const double r = f.cornerRadius;
            const std::vector<std::pair<Point, Pixel>> samples = {
                {{tile.minX() + r, tile.minY() + 1}, red}, {{tile.maxX() - r, tile.minY() + 1}, blue},
                {{tile.minX() + r, tile.maxY() - 1}, red}, {{tile.maxX() - r, tile.maxY() - 1}, blue},
                {{tile.minX() + 1, tile.midY()}, red},     {{tile.maxX() - 1, tile.midY()}, blue},
            };
            for (const auto& [point, colour] : samples)
                EXPECT_TRUE(near(image.pixelAtPoint(point.x, point.y, scale), colour, 12))
                    << name << " at " << point.x << ", " << point.y << ": "
                    << image.pixelAtPoint(point.x, point.y, scale);
        }
    }
}

}  // namespace
