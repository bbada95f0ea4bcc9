#include "platform/host/kit/ArtworkWriter.h"

#include "platform/uikit/UIImage.h"
#include "tests/uikit/ImageFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Covers larger than the widget ever draws them, or that it would refuse for what their
// decoder holds at once, are handed over at the widget's size; others as they came.
TEST(ArtworkWriter, HandsOverCoversAtTheSizeTheWidgetDraws) {
    const auto flat = [](int, int) { return RGBA8{40, 90, 120, 255}; };
    const auto translucent = [](int, int) { return RGBA8{40, 90, 120, 200}; };
    struct Case {
        std::string name;
        Data bytes;
        bool asItCame;
        bool png;
    };
    const std::vector<Case> cases = {
        {"baseline within the size", jpegFixture(1000, 800, flat), true, false},
        {"progressive within the widget's budget", jpegFixture(1000, 800, flat, {.progressive = true}), true,
         false},
        // 9 MB of coefficients: the widget would show no image.
        {"progressive past the widget's budget", jpegFixture(2000, 1500, flat, {.progressive = true}), false,
         false},
        {"baseline larger than drawn", jpegFixture(3000, 3000, flat), false, false},
        {"translucent png larger than drawn", pngFixture(2400, 2200, translucent), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Expected<Data> prepared = ArtworkWriter::prepared(c.bytes, "cover");
        ASSERT_TRUE(prepared) << prepared.error().message;
        const auto original = UIImage::fromSource(
            ImageSource::inMemory(std::make_shared<const Data>(c.bytes), ArtworkWriter::preparingBudget));
        ASSERT_TRUE(original);
        if (c.asItCame) {
            EXPECT_EQ(*prepared, c.bytes);
            continue;
        }
        // What the widget gets decodes there, shorter side at the widget's size or a
        // little over, aspect and colour kept; alpha in a PNG.
        const auto widgetsCheck =
            UIImage::fromSource(ImageSource::inMemory(std::make_shared<const Data>(*prepared)));
        ASSERT_TRUE(widgetsCheck) << widgetsCheck.error().message;
        const auto image = UIImage::fromData(*prepared);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->format(), c.png ? UIImage::Format::png : UIImage::Format::jpeg);
        const int shorter = std::min(image->pixelWidth(), image->pixelHeight());
        EXPECT_GE(shorter, ArtworkWriter::maxCoverSide);
        EXPECT_LT(shorter, std::min((*original)->pixelWidth(), (*original)->pixelHeight()));
        EXPECT_NEAR(double(image->pixelWidth()) / image->pixelHeight(),
                    double((*original)->pixelWidth()) / (*original)->pixelHeight(), 0.01);
        const RGBA8 middle = image->decoded()->pixel(image->pixelWidth() / 2, image->pixelHeight() / 2);
        EXPECT_NEAR(middle.red, 40, 3);
        EXPECT_NEAR(middle.blue, 120, 3);
        EXPECT_NEAR(middle.alpha, c.png ? 200 : 255, 1);
    }
}

TEST(ArtworkWriter, NamesTheCoverItCannotPrepare) {
    for (const Data& bytes : {Data(), Data(std::string_view("not an image"))}) {
        const Expected<Data> prepared = ArtworkWriter::prepared(bytes, "/music/cover.jpg");
        ASSERT_FALSE(prepared);
        EXPECT_THAT(prepared.error().message, testing::StartsWith("/music/cover.jpg is no image"));
    }
}

}  // namespace
