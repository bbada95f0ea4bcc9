/*
 * Checks which button a tap lands on and which points a shape contains. Each test lays out a small
 * tree of buttons with named intents, and hitName() turns the intent that hitTest() finds back
 * into its name, or \"none\". Points are in the coordinates of the surface, on which the views are
 * centred.
 */
#include "tests/layout/LayoutTesting.h"

#include "platform/layout/HitTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Carries a name only so that a test can tell which button was hit.
struct NamedIntent : ButtonIntent {
    explicit NamedIntent(std::string name) : name(std::move(name)) {}
    std::string intentTypeName() const override { return "NamedIntent"; }
    nlohmann::json parameterValues() const override { return {{"name", name}}; }
    std::string name;
};

std::shared_ptr<const ButtonIntent> intent(std::string name) {
    return std::make_shared<NamedIntent>(std::move(name));
}

// The cast is unchecked, so trees passed here may hold only buttons made with intent(). The scale
// matters because frames are rounded to whole pixels before the test.
std::string hitName(const LayoutTree& tree, Point point, double scale = 3) {
    const auto hit = hitTest(tree, point, scale);
    return hit ? static_cast<const NamedIntent&>(*hit).name : "none";
}

View square(double side) {
    return View(Color::rgb8(0, 0, 0)).frame({.width = side, .height = side});
}

TEST(HitTest, CircleButtonTakesTapsOnlyOnItsDisc) {
    // A 28-point disc padded by 6, centred on a 100 × 100 surface: its centre is at 50, 50.
    const LayoutTree tree = layoutForTest(
        Button(intent("disc"), square(28).background(Circle()).contentShape(Circle())).padding(6),
        {100, 100});
    struct Case {
        Point point;
        std::string expected;
    };
    // The label spans 36 to 64 on both axes. The point 37, 37 lies in that square but about 18.4
    // from the centre, beyond the radius of 14.
    const std::vector<Case> cases = {
        {{50, 50}, "disc"},
        {{50, 63.5}, "disc"},  // 13.5 from the centre: inside the radius of 14
        {{37, 37}, "none"},    // in the square frame, outside the disc
        {{32, 50}, "none"},    // in the padding
    };
    for (const Case& c : cases)
        EXPECT_EQ(hitName(tree, c.point), c.expected) << c.point.x << ", " << c.point.y;
}

TEST(HitTest, RectangleOrNoContentShapeTakesTheWholeLabel) {
    const LayoutTree shaped =
        layoutForTest(Button(intent("row"), square(28).contentShape(Rectangle())), {100, 100});
    // The same point that missed the disc above; with a rectangular content shape it counts.
    EXPECT_EQ(hitName(shaped, {37, 37}), "row");
    const LayoutTree plain = layoutForTest(Button(intent("plain"), square(28)).padding(6), {100, 100});
    EXPECT_EQ(hitName(plain, {37, 37}), "plain");
    EXPECT_EQ(hitName(plain, {34, 50}), "none");  // the padding is outside the label
}

TEST(HitTest, InnermostAndFrontmostButtonWins) {
    const LayoutTree nested = layoutForTest(
        Button(intent("outer"), VStack({.spacing = 0}, {Button(intent("inner"), square(20)), square(20)})),
        {100, 100});
    // The column is 20 × 40, so the inner button covers y from 30 to 50 and the plain square 50 to
    // 70. Only the second falls through to the outer button.
    EXPECT_EQ(hitName(nested, {50, 40}), "inner");
    EXPECT_EQ(hitName(nested, {50, 60}), "outer");

    const LayoutTree layered = layoutForTest(
        ZStack({Button(intent("back"), square(50)), Button(intent("front"), square(50))}), {100, 100});
    // Both squares share one frame, so order alone decides: the later child of a depth stack lies
    // in front.
    EXPECT_EQ(hitName(layered, {50, 50}), "front");
    // A background lies behind its subject.
    const LayoutTree behind = layoutForTest(
        Button(intent("subject"), square(50)).background(Button(intent("background"), Color::rgb8(1, 1, 1))),
        {100, 100});
    EXPECT_EQ(hitName(behind, {50, 50}), "subject");
}

TEST(HitTest, ButtonsTakeTapsInTheirFramesAsDrawnOnThePixelGrid) {
    // A 20-point button whose leading edge layout puts at 10.2: drawn from 10 at 1x and
    // 2x (20.4 pixels round to 20) but from 10.33 at 3x (30.6 round to 31).
    const LayoutTree tree =
        layoutForTest(Button(intent("row"), square(20)).padding(Edge::leading, 10.2), {30.2, 20});
    struct Case {
        double scale;
        double x;
        std::string expected;
    };
    // The far edge, at 30.2, rounds as well: to 30 at 2x (60.4 pixels to 60) and to 30.33 at 3x
    // (90.6 to 91). So 30.1 still hits at 3x, while 30.34 is just past the edge.
    const std::vector<Case> cases = {
        {1, 10.1, "row"},  {2, 10.1, "row"}, {2, 9.9, "none"}, {3, 10.1, "none"},
        {3, 10.34, "row"}, {2, 29.9, "row"}, {3, 30.1, "row"}, {3, 30.34, "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hitName(tree, {c.x, 10}, c.scale), c.expected) << c.scale << "x at " << c.x;
}

TEST(HitTest, ShapesCoverTheirOwnOutline) {
    struct Case {
        const char* name;
        Shape shape;
        Rect box;
        Point point;
        bool inside;
    };
    const Rect wide{{0, 0}, {100, 50}};
    // For the radius of 10 the corner's arc is centred at 10, 10: the point 1, 1 is 12.7 away and
    // cut off, 3, 3 is 9.9 away and kept. The circle in the wide box has radius 25, so 10, 25 is
    // 40 from its centre and outside. A box includes its near edges but not its far ones: 0, 0
    // counts and x = 100 does not.
    const std::vector<Case> cases = {
        {"rounded corner cut", RoundedRectangle(10), wide, {1, 1}, false},
        {"rounded edge kept", RoundedRectangle(10), wide, {1, 25}, true},
        {"rounded corner arc", RoundedRectangle(10), wide, {3, 3}, true},
        {"capsule end cut", Capsule(), {{0, 0}, {100, 20}}, {2, 2}, false},
        {"capsule end kept", Capsule(), {{0, 0}, {100, 20}}, {1, 10}, true},
        {"circle is inscribed", Circle(), wide, {10, 25}, false},
        {"circle centre", Circle(), wide, {50, 25}, true},
        {"rectangle corner", Rectangle(), wide, {0, 0}, true},
        {"outside the box", Rectangle(), wide, {100, 25}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(shapeContains(c.shape, c.box, c.point), c.inside) << c.name;
}

}  // namespace
