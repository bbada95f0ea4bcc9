/*
 * Checks the containers that change what a child is offered or where it sits: fixed and flexible
 * frames, padding, layers, geometry readers and aspect ratios. Most tests lay a small view out on
 * a surface and compare the outline, in which each line gives a node's x, y, width and height in
 * surface coordinates, indented under its parent. fitting() covers cases where only the answered
 * size matters.
 */
#include "tests/layout/LayoutTesting.h"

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
    EXPECT_EQ(outline(layoutForTest(
                  at10(Text("abc").frame({.width = 50, .height = 30, .alignment = Alignment::topLeading})),
                  {100, 100})),
              "frame 25 35 50 30\n"
              "  Text 25 35 18 12 \"abc\"\n");
    // The frame takes the text's height of 12 and is centred at y = 44. Without an alignment the
    // child is centred too: 25 + (50 − 18) / 2 = 41.
    EXPECT_EQ(outline(layoutForTest(at10(Text("abc").frame({.width = 50})), {100, 100})),
              "frame 25 44 50 12\n"
              "  Text 41 44 18 12 \"abc\"\n");
    // A child larger than its frame overflows it, centred.
    EXPECT_EQ(outline(layoutForTest(fill().frame({.width = 80}).frame({.width = 40}), {100, 100})),
              "frame 30 0 40 100\n"
              "  frame 10 0 80 100\n"
              "    Color 10 0 80 100\n");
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
    // The tile and the spacing leave 100 − 20 − 10 = 70 for the flexible frame, which starts at
    // 30. The text is 12 high in a row of 20, so it sits at y = 4.
    EXPECT_EQ(outline(layoutForTest(row, {100, 20})),
              "HStack 0 0 100 20\n"
              "  frame 0 0 20 20\n"
              "    Color 0 0 20 20\n"
              "  flexFrame 30 4 70 12\n"
              "    Text 30 4 18 12 \"abc\"\n");
}

TEST(FrameLayout, PaddingShrinksTheOfferAndGrowsTheAnswer) {
    const View column = at10(
        VStack({.spacing = 0}, {Text("abc").padding(10), Text("aaaa bbbb").padding(Edge::horizontal, 10)}));
    // The second text is offered 50 − 20 = 30, too little for its 54, so it wraps to 24 × 24 and
    // its padding reports 44 × 24. The column is as wide as that, and the first child, 18 + 20 =
    // 38 wide, is centred in it at 3 + 3 = 6. The \"|\" in the outline marks the line break.
    EXPECT_EQ(outline(layoutForTest(column, {50, 100})),
              "VStack 3 22 44 56\n"
              "  padding 6 22 38 32\n"
              "    Text 16 32 18 12 \"abc\"\n"
              "  padding 3 54 44 24\n"
              "    Text 13 54 24 24 \"aaaa|bbbb\"\n");
}

TEST(FrameLayout, LayersAlignWithinTheirMainChild) {
    // A depth stack is as large as its largest layer and aligns the others in it.
    const View stack =
        at10(ZStack(Alignment::bottomTrailing, {fill().frame({.width = 100, .height = 50}), Text("ab")}));
    // The text's far corner meets the stack's at 150, 75, so it starts at 138, 63.
    EXPECT_EQ(outline(layoutForTest(stack, {200, 100})),
              "ZStack 50 25 100 50\n"
              "  frame 50 25 100 50\n"
              "    Color 50 25 100 50\n"
              "  Text 138 63 12 12 \"ab\"\n");

    // A background is offered its subject's size; an overlay sits by its alignment.
    const View decorated = at10(Text("abc").background(fill()).overlay(
        fill().frame({.width = 4, .height = 4}), Alignment::topTrailing));
    // Neither decoration changes the size of 18 × 12. The overlay's square ends at the text's
    // right edge: 41 + 18 − 4 = 55.
    EXPECT_EQ(outline(layoutForTest(decorated, {100, 100})),
              "overlay 41 44 18 12\n"
              "  background 41 44 18 12\n"
              "    Text 41 44 18 12 \"abc\"\n"
              "    Color 41 44 18 12\n"
              "  frame 55 44 4 4\n"
              "    Color 55 44 4 4\n");
}

TEST(FrameLayout, GeometryReaderTakesTheOfferedSize) {
    const View reader = at10(GeometryReader([](const GeometryProxy& proxy) {
        return Text(std::to_string(static_cast<int>(proxy.size.width)) + "x" +
                    std::to_string(static_cast<int>(proxy.size.height)));
    }));
    // Its content is built from its size and sits at its top-leading corner.
    EXPECT_EQ(outline(layoutForTest(reader.frame({.width = 120, .height = 40}), {200, 100})),
              "frame 40 30 120 40\n"
              "  GeometryReader 40 30 120 40\n"
              "    Text 40 30 36 12 \"120x40\"\n");
    // With nothing offered the reader falls back to 10 × 10, whatever its content would need. In
    // the row below it takes all that the 12-wide text leaves, so the row fills its offer.
    EXPECT_EQ(fitting(reader, {}), (Size{10, 10}));
    EXPECT_EQ(fitting(HStack({.spacing = 0}, {Text("ab"), reader}), {100, 20}), (Size{100, 20}));
}

TEST(FrameLayout, AspectFillCoversItsFrameAndOverflowsIt) {
    // Filling a 50 × 50 frame at 2 : 1 takes 100 × 50, centred on the frame.
    EXPECT_EQ(outline(layoutForTest(
                  fill().aspectRatio(2.0, ContentMode::fill).frame({.width = 50, .height = 50}), {100, 100})),
              "frame 25 25 50 50\n"
              "  aspectRatio 0 25 100 50\n"
              "    Color 0 25 100 50\n");

    // Without a ratio the image's own one (40 × 20 pixels) is kept; the clip is the
    // scaled image's own box, not the frame's.
    const Expected<Data> png = UIImage::pngData(Bitmap::blank(40, 20));
    // Must hold before *png is read, as the image below is made from those bytes.
    ASSERT_TRUE(png) << png.error().message;
    const auto image = UIImage::fromData(*png);
    ASSERT_TRUE(image);
    const View artwork = Image::uiImage(image)
                             .resizable()
                             .aspectRatio(ContentMode::fill)
                             .clipShape(RoundedRectangle(8, RoundedCornerStyle::continuous))
                             .frame({.width = 30, .height = 30});
    // Filling 30 × 30 from 40 × 20 scales by 1.5 to 60 × 30, centred on the frame at 35 − 15 = 20.
    // The clip is applied before the frame, so it acts on the 60-wide box.
    EXPECT_EQ(outline(layoutForTest(artwork, {100, 100})),
              "frame 35 35 30 30\n"
              "  aspectRatio 20 35 60 30\n"
              "    Image 20 35 60 30\n");
    // Fit keeps the ratio inside the offer instead; a lone image is its pixel size.
    EXPECT_EQ(fitting(Image::uiImage(image).resizable().aspectRatio(ContentMode::fit), {30, 30}),
              (Size{30, 15}));
    // Without resizable() the image ignores the offer.
    EXPECT_EQ(fitting(Image::uiImage(image), {100, 100}), (Size{40, 20}));
}

}  // namespace
