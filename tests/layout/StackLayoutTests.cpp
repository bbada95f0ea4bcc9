#include "tests/layout/LayoutTesting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Every text in these tests is set at 10 points: 6 points a character, 12 a line.
View at10(View view) {
    return view.font(Font::system(10));
}

View fill() {
    return View(Color::rgb8(40, 80, 120));
}

TEST(StackLayout, LeastFlexibleChildIsOfferedItsShareFirst) {
    // The fixed frame goes first, then the text (it can shrink to one character a
    // line), and the colour, which takes any length, gets what is left.
    const View row = at10(HStack({.spacing = 0}, {Text("aaaaaaaaaa"), fill(), fill().frame({.width = 20})}));
    EXPECT_EQ(outline(layoutForTest(row, {100, 50})),
              "HStack 0 0 100 50\n"
              "  Text 0 13 36 24 \"aaaaaa|aaaa\"\n"
              "  Color 36 0 44 50\n"
              "  frame 80 0 20 50\n"
              "    Color 80 0 20 50\n");

    // Of two texts that do not both fit, the shorter one is asked first and keeps its
    // length; the longer one wraps in what remains.
    const View texts = at10(HStack({.spacing = 0}, {Text("aaaaaaaa"), Text("bbbb")}));
    EXPECT_EQ(outline(layoutForTest(texts, {60, 50})),
              "HStack 0 13 60 24\n"
              "  Text 0 13 36 24 \"aaaaaa|aa\"\n"
              "  Text 36 19 24 12 \"bbbb\"\n");

    const View column = at10(VStack({.spacing = 0}, {Text("a"), fill(), fill().frame({.height = 30})}));
    EXPECT_EQ(outline(layoutForTest(column, {100, 100})),
              "VStack 0 0 100 100\n"
              "  Text 47 0 6 12 \"a\"\n"
              "  Color 0 12 100 58\n"
              "  frame 0 70 100 30\n"
              "    Color 0 70 100 30\n");
}

TEST(StackLayout, FixedRowIsNeverOfferedLessThanItTakes) {
    // The column's share for the row (80 / 4) is less than the row's 40-point tile; the
    // row is offered its full height, so its text keeps both its lines.
    const View column = at10(VStack(
        {.spacing = 0},
        {HStack({.spacing = 0}, {fill().frame({.width = 40, .height = 40}), Text("aaaa bbbb").lineLimit(2)}),
         Text("x"), Text("y"), Text("z")}));
    EXPECT_EQ(outline(layoutForTest(column, {64, 80})),
              "VStack 0 2 64 76\n"
              "  HStack 0 2 64 40\n"
              "    frame 0 2 40 40\n"
              "      Color 0 2 40 40\n"
              "    Text 40 10 24 24 \"aaaa|bbbb\"\n"
              "  Text 29 42 6 12 \"x\"\n"
              "  Text 29 54 6 12 \"y\"\n"
              "  Text 29 66 6 12 \"z\"\n");
}

TEST(StackLayout, SpacingOnlyBetweenPresentChildren) {
    // One default spacing of 8 between the two texts: the dropped child and the empty
    // view take neither space nor spacing.
    const View column =
        at10(VStack({Text("a"), when(false, [] { return Text("never"); }), EmptyView(), Text("b")}));
    EXPECT_EQ(outline(layoutForTest(column, {100, 100})),
              "VStack 47 34 6 32\n"
              "  Text 47 34 6 12 \"a\"\n"
              "  Text 47 54 6 12 \"b\"\n");
}

TEST(StackLayout, GroupChildrenJoinTheEnclosingStack) {
    // The group's two texts are spaced like the stack's own children, environment
    // modifiers on the group notwithstanding; the group's box covers them.
    const View row = at10(HStack(
        {.spacing = 4}, {Text("a"), Group({Text("b"), Text("c")}).foregroundStyle(Color::rgb8(200, 0, 0))}));
    EXPECT_EQ(outline(layoutForTest(row, {100, 100})),
              "HStack 37 44 26 12\n"
              "  Text 37 44 6 12 \"a\"\n"
              "  Group 47 44 16 12\n"
              "    Text 47 44 6 12 \"b\"\n"
              "    Text 57 44 6 12 \"c\"\n");
}

TEST(StackLayout, SpacerTakesFreeLengthButAtLeastItsMinimum) {
    struct Case {
        std::string text;
        std::optional<double> minLength;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // No minimum given: the default spacing, 8, so the text has 42 points.
        {"abcdefg", std::nullopt, "HStack 0 4 50 12\n  Text 0 4 42 12 \"abcdefg\"\n  Spacer 42 10 8 0\n"},
        // A minimum of 20 leaves the text 30 points: four characters and "…".
        {"abcdefg", 20.0, "HStack 0 4 50 12\n  Text 0 4 30 12 \"abcd…\"\n  Spacer 30 10 20 0\n"},
        // A short text leaves the spacer everything else.
        {"ab", 0.0, "HStack 0 4 50 12\n  Text 0 4 12 12 \"ab\"\n  Spacer 12 10 38 0\n"},
    };
    for (const Case& c : cases) {
        const View row = at10(HStack({.spacing = 0}, {Text(c.text).lineLimit(1), Spacer(c.minLength)}));
        EXPECT_EQ(outline(layoutForTest(row, {50, 20})), c.expected) << c.text;
    }
}

TEST(StackLayout, SpacerTakesNothingOutsideALinearStack) {
    const View column = at10(VStack({.spacing = 0}, {Text("a"), Spacer(0), Text("b")}));
    EXPECT_EQ(outline(layoutForTest(column, {100, 100})),
              "VStack 47 0 6 100\n"
              "  Text 47 0 6 12 \"a\"\n"
              "  Spacer 50 12 0 76\n"
              "  Text 47 88 6 12 \"b\"\n");

    const View layered = ZStack({fill().frame({.width = 20, .height = 20}), Spacer()});
    EXPECT_EQ(outline(layoutForTest(layered, {100, 100})),
              "ZStack 40 40 20 20\n"
              "  frame 40 40 20 20\n"
              "    Color 40 40 20 20\n"
              "  Spacer 50 50 0 0\n");
    EXPECT_EQ(outline(layoutForTest(Spacer(), {100, 100})), "Spacer 50 50 0 0\n");
}

}  // namespace
