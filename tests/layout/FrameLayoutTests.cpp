#include "tests/layout/LayoutTesting.h"
#include "tests/support/Expectation.h"

#include "platform/uikit/Bitmap.h"
#include "platform/uikit/UIImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

View at10(View view) {
    return view.font(Font::system(10));
}
// A colour has no size of its own and takes what it is offered, so its frame shows the offer that
// reached it.
View fill() {
    return View(Color::rgb8(40, 80, 120));
}

Size fitting(const View& view, ProposedViewSize proposal) {
    return sizeThatFits(at10(view), proposal, {}, testMeasurer(), {});
}

TEST(FrameLayout, FixedFrameProposesAndReportsItsSize) {
    // The child sits in the frame by the alignment; an unset height takes the child's.
    EXPECT_TRUE(matchesExpectation(
        outline(layoutForTest(
            at10(Text("abc").frame({.width = 50, .height = 30, .alignment = Alignment::topLeading})),
            {100, 100})),
        "FrameLayout.FixedFrameProposesAndReportsItsSize.1"));
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(at10(Text("abc").frame({.width = 50})), {100, 100})),
                                   "FrameLayout.FixedFrameProposesAndReportsItsSize.2"));
    // A child larger than its frame overflows it, centred.
    EXPECT_TRUE(matchesExpectation(
        outline(layoutForTest(fill().frame({.width = 80}).frame({.width = 40}), {100, 100})),
        "FrameLayout.FixedFrameProposesAndReportsItsSize.3"));
}

// Each bound works twice: it clamps the offer passed to the child and then the size reported. With
// a minimum width of 40 and an offer of 20, the text still needs only 18, but the frame answers
// 40. A side without bounds keeps the child's answer, hence the height of 12.
TEST(FrameLayout, FlexibleFrameClampsProposalAndAnswer) {
    struct Case {
        const char* name;
        View view;
        ProposedViewSize proposal;
        Size expected;
    };
    const View text = Text("abc");  // 18 × 12 on one line
    const std::vector<Case> cases = {
        {"infinite max takes the offered width",
         text.frame(FlexibleFrame{.maxWidth = infinity}),
         {100, 50},
         {100, 12}},
        {"infinite max asked for its ideal is the child's",
         text.frame(FlexibleFrame{.maxWidth = infinity}),
         {},
         {18, 12}},
        {"infinite max offered infinity takes it",
         fill().frame(FlexibleFrame{.maxWidth = infinity}),
         {infinity, 10},
         {infinity, 10}},
        {"ideal width answers an ideal proposal",
         text.frame(FlexibleFrame{.idealWidth = 50, .maxWidth = infinity}),
         {},
         {50, 12}},
        {"min width raises a small child", text.frame(FlexibleFrame{.minWidth = 40}), {100, 50}, {40, 12}},
        {"min width wins over a smaller offer",
         text.frame(FlexibleFrame{.minWidth = 40}),
         {20, 50},
         {40, 12}},
        {"max width caps a greedy child", fill().frame(FlexibleFrame{.maxWidth = 30}), {100, 50}, {30, 50}},
        {"height range caps",
         fill().frame(FlexibleFrame{.minHeight = 20, .maxHeight = 40}),
         {10, 100},
         {10, 40}},
        {"height range raises",
         fill().frame(FlexibleFrame{.minHeight = 20, .maxHeight = 40}),
         {10, 5},
         {10, 20}},
    };
    // Compared exactly, which also works for the infinite case: infinity equals itself, while the
    // difference of two infinities is not a number.
    for (const Case& c : cases) EXPECT_EQ(fitting(c.view, c.proposal), c.expected) << c.name;
}

TEST(FrameLayout, InfiniteMaxWidthTakesAllOfTheRow) {
    // Beside a fixed tile, a leading-aligned flexible frame takes every remaining point.
    const View row = at10(
        HStack({.spacing = 10},
               {fill().frame({.width = 20, .height = 20}),
                Text("abc").frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading})}));
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(row, {100, 20})),
                                   "FrameLayout.InfiniteMaxWidthTakesAllOfTheRow"));
}

TEST(FrameLayout, PaddingShrinksTheOfferAndGrowsTheAnswer) {
    const View column = at10(
        VStack({.spacing = 0}, {Text("abc").padding(10), Text("aaaa bbbb").padding(Edge::horizontal, 10)}));
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(column, {50, 100})),
                                   "FrameLayout.PaddingShrinksTheOfferAndGrowsTheAnswer"));
}

TEST(FrameLayout, LayersAlignWithinTheirMainChild) {
    // A depth stack is as large as its largest layer and aligns the others in it.
    const View stack =
        at10(ZStack(Alignment::bottomTrailing, {fill().frame({.width = 100, .height = 50}), Text("ab")}));
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(stack, {200, 100})),
                                   "FrameLayout.LayersAlignWithinTheirMainChild.stack"));

    // A background is offered its subject's size; an overlay sits by its alignment.
    const View decorated = at10(Text("abc").background(fill()).overlay(
        fill().frame({.width = 4, .height = 4}), Alignment::topTrailing));
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(decorated, {100, 100})),
                                   "FrameLayout.LayersAlignWithinTheirMainChild.decorated"));
}

TEST(FrameLayout, GeometryReaderTakesTheOfferedSize) {
    const View reader = at10(GeometryReader([](const GeometryProxy& proxy) {
        return Text(std::to_string(static_cast<int>(proxy.size.width)) + "x" +
                    std::to_string(static_cast<int>(proxy.size.height)));
    }));
    // Its content is built from its size and sits at its top-leading corner.
    EXPECT_TRUE(
        matchesExpectation(outline(layoutForTest(reader.frame({.width = 120, .height = 40}), {200, 100})),
                           "FrameLayout.GeometryReaderTakesTheOfferedSize"));
    EXPECT_EQ(fitting(reader, {}), (Size{10, 10}));
    EXPECT_EQ(fitting(HStack({.spacing = 0}, {Text("ab"), reader}), {100, 20}), (Size{100, 20}));
}

TEST(FrameLayout, FillingARatioCoversItsFrameAndOverflowsIt) {
    // Filling a 50 × 50 frame at 2 : 1 takes 100 × 50, centred on the frame.
    EXPECT_TRUE(matchesExpectation(
        outline(layoutForTest(fill().aspectRatio(2.0, ContentMode::fill).frame({.width = 50, .height = 50}),
                              {100, 100})),
        "FrameLayout.FillingARatioCoversItsFrameAndOverflowsIt.1"));

    // Without a ratio the image's own one (40 × 20 pixels) is kept; the clip is the
    // scaled image's own box, not the frame's.
    const Expected<Data> png = UIImage::pngData(Bitmap::blank(40, 20));
    ASSERT_TRUE(png) << png.error().message;
    const auto image = UIImage::fromData(*png);
    ASSERT_TRUE(image);
    const View artwork = Image::uiImage(image)
                             .resizable()
                             .aspectRatio(ContentMode::fill)
                             .clipShape(RoundedRectangle(8, RoundedCornerStyle::continuous))
                             .frame({.width = 30, .height = 30});
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(artwork, {100, 100})),
                                   "FrameLayout.FillingARatioCoversItsFrameAndOverflowsIt.artwork"));
    // Fit keeps the ratio inside the offer instead; a lone image is its pixel size.
    EXPECT_EQ(fitting(Image::uiImage(image).resizable().aspectRatio(ContentMode::fit), {30, 30}),
              (Size{30, 15}));
    EXPECT_EQ(fitting(Image::uiImage(image), {100, 100}), (Size{40, 20}));
}

}  // namespace
