// A host app that does not rename its covers into place changes the file under entries
// that were made from it. Every surface of such an entry shows the cover it was made
// with, at that size, or the placeholder tile: never the new bytes, never a tile left
// unpainted where a cover cut short stopped decoding.

#include "tests/surfaces/SurfaceTesting.h"

#include "platform/render/Renderer.h"
#include "tests/support/ImageSnapshot.h"
#include "tests/support/TestImage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

const WidgetFamily families[] = {WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                 WidgetFamily::systemLarge};

JSON stateWithArt(const std::string& art) {
    JSON state = widgetState();
    state["art"] = art;
    return state;
}

// A cover larger than any family draws it, so each family decodes it at a size of its
// own (a small one would be decoded once, at its full size, for every family).
const Data& bigCover() {
    static const Data cover = artworkPNG(1200, 1200);
    return cover;
}

// Another cover, of another size and other colours: green over yellow.
Data otherCover() {
    const Bitmap bitmap = Bitmap::generated(80, 45, [](int, int y) {
        return y < 22 ? RGBA8{30, 180, 60, 255} : RGBA8{230, 210, 30, 255};
    });
    return *UIImage::pngData(bitmap);
}

// Writes bytes over the file from its start, in place: the same inode, no rename.
void writeInPlace(const std::filesystem::path& path, const Data& bytes, bool truncate) {
    const int fd = ::open(path.c_str(), O_WRONLY | (truncate ? O_TRUNC : 0));
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::pwrite(fd, bytes.bytes(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

Data text(const std::string& value) {
    return Data(std::vector<std::uint8_t>(value.begin(), value.end()));
}

class CoverChangedInPlace : public ::testing::Test {
protected:
    // The pixels of a family's surface laid out as the host lays it out.
    TestImage draw(const AnyTimelineEntry& entry, WidgetFamily family) const {
        Expected<LaidOutSurface> surface =
            layoutWidgetDecoded([&] { return entry.view(family); }, family, renderer);
        if (!surface) {
            ADD_FAILURE() << surface.error().message;
            return {};
        }
        const Expected<Data> png =
            renderer.renderPNG(renderSurfaceOf(*surface, surface->scale), surface->trees);
        if (!png) {
            ADD_FAILURE() << png.error().message;
            return {};
        }
        return *TestImage::fromPNG(*png);
    }

    // Each family drawn from a fresh entry of what the container holds now.
    std::vector<TestImage> drawAll() const {
        std::vector<TestImage> images;
        for (WidgetFamily family : families)
            images.push_back(draw(*RealSurfaces::shared().entry(family), family));
        return images;
    }

    static bool same(const TestImage& a, const TestImage& b) {
        const ImageDifference difference = compareImages(a, b, 0);
        return difference.sameSize && difference.differingPixels == 0;
    }

    const Renderer renderer;
};

TEST_F(CoverChangedInPlace, EverySurfaceShowsTheEntrysCoverOrThePlaceholder) {
    WidgetContainer container;
    const std::filesystem::path art = container.folder() / "widget_art.png";
    container.write(stateWithArt(""), std::nullopt);
    const std::vector<TestImage> placeholder = drawAll();
    container.write(stateWithArt("other.png"), otherCover());
    const std::vector<TestImage> other = drawAll();

    struct Case {
        const char* kind;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"rewritten in place with another cover", [&] { writeInPlace(art, otherCover(), true); }},
        {"cut short in place", [&] { std::filesystem::resize_file(art, bigCover().size() / 2); }},
        {"cut to nothing", [&] { std::filesystem::resize_file(art, 0); }},
        {"overwritten in place with no image", [&] { writeInPlace(art, text("no image, only text"), true); }},
        {"its start overwritten, the length kept", [&] { writeInPlace(art, text("garbage!"), false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        container.write(stateWithArt("widget_art.png"), bigCover());
        const std::vector<TestImage> cover = drawAll();
        for (std::size_t i = 0; i < cover.size(); ++i) ASSERT_FALSE(same(cover[i], placeholder[i]));
        // The same cover written again is a new version of the file, checked and decoded
        // afresh: the references' decodes are not the entries'.
        container.write(stateWithArt("widget_art.png"), bigCover());

        // Every family's entry is made, the small widget is drawn, and only then is the
        // file changed: the others are drawn for the first time from the changed file.
        std::vector<AnyTimelineEntry> entries;
        for (WidgetFamily family : families) entries.push_back(*RealSurfaces::shared().entry(family));
        EXPECT_TRUE(same(draw(entries[0], families[0]), cover[0]));
        c.change();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(std::string(widgetFamilyName(families[i])));
            const TestImage drawn = draw(entries[i], families[i]);
            EXPECT_TRUE(same(drawn, cover[i]) || same(drawn, placeholder[i]))
                << "neither the entry's cover nor the placeholder";
            EXPECT_FALSE(same(drawn, other[i]));
            // What a family drew once it draws again the same way.
            const TestImage again = draw(entries[i], families[i]);
            EXPECT_TRUE(same(again, cover[i]) || same(again, placeholder[i]));
        }
    }
}

// A cover replaced the safe way (a new file renamed over the name) leaves the entry's
// image its own file: every family still draws the cover the entry was made with.
TEST_F(CoverChangedInPlace, ACoverReplacedByARenameStillDrawsInEveryFamily) {
    WidgetContainer container;
    container.write(stateWithArt("widget_art.png"), bigCover());
    const std::vector<TestImage> cover = drawAll();
    container.write(stateWithArt("widget_art.png"), bigCover());
    std::vector<AnyTimelineEntry> entries;
    for (WidgetFamily family : families) entries.push_back(*RealSurfaces::shared().entry(family));
    const std::filesystem::path art = container.folder() / "widget_art.png";
    const std::filesystem::path fresh = container.folder() / ".fresh.png";
    { std::ofstream create(fresh); }
    writeInPlace(fresh, otherCover(), true);
    std::filesystem::rename(fresh, art);
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_TRUE(same(draw(entries[i], families[i]), cover[i])) << widgetFamilyName(families[i]);
}

}  // namespace
