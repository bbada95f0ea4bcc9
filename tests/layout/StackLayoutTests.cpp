#include "tests/layout/LayoutTesting.h"
#include "tests/support/Expectation.h"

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
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(row, {100, 50})),
                                   "StackLayout.LeastFlexibleChildIsOfferedItsShareFirst.row"));

    // Of two texts that do not both fit, the shorter one is asked first and keeps its
    // length; the longer one wraps in what remains.
    const View texts = at10(HStack({.spacing = 0}, {Text("aaaaaaaa"), Text("bbbb")}));
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(texts, {60, 50})),
                                   "StackLayout.LeastFlexibleChildIsOfferedItsShareFirst.texts"));

    const View column = at10(VStack({.spacing = 0}, {Text("a"), fill(), fill().frame({.height = 30})}));
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(column, {100, 100})),
                                   "StackLayout.LeastFlexibleChildIsOfferedItsShareFirst.column"));
}

TEST(StackLayout, FixedRowIsNeverOfferedLessThanItTakes) {
    // The column's share for the row (80 / 4) is less than the row's 40-point tile; the
    // row is offered its full height, so its text keeps both its lines.
    const View column = at10(VStack(
        {.spacing = 0},
        {HStack({.spacing = 0}, {fill().frame({.width = 40, .height = 40}), Text("aaaa bbbb").lineLimit(2)}),
         Text("x"), Text("y"), Text("z")}));
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(column, {64, 80})),
                                   "StackLayout.FixedRowIsNeverOfferedLessThanItTakes"));
}

TEST(StackLayout, SpacingOnlyBetweenPresentChildren) {
    // One default spacing of 8 between the two texts: the dropped child and the empty
    // view take neither space nor spacing.
    const View column =
        at10(VStack({Text("a"), when(false, [] { return Text("never"); }), EmptyView(), Text("b")}));
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(column, {100, 100})),
                                   "StackLayout.SpacingOnlyBetweenPresentChildren"));
}

TEST(StackLayout, GroupChildrenJoinTheEnclosingStack) {
    // The group's two texts are spaced like the stack's own children, environment
    // modifiers on the group notwithstanding; the group's box covers them.
    const View row = at10(HStack(
        {.spacing = 4}, {Text("a"), Group({Text("b"), Text("c")}).foregroundStyle(Color::rgb8(200, 0, 0))}));
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(row, {100, 100})),
                                   "StackLayout.GroupChildrenJoinTheEnclosingStack"));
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
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(column, {100, 100})),
                                   "StackLayout.SpacerTakesNothingOutsideALinearStack.column"));

    const View layered = ZStack({fill().frame({.width = 20, .height = 20}), Spacer()});
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(layered, {100, 100})),
                                   "StackLayout.SpacerTakesNothingOutsideALinearStack.layered"));
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(Spacer(), {100, 100})),
                                   "StackLayout.SpacerTakesNothingOutsideALinearStack.Spacer"));
}

}  // namespace
