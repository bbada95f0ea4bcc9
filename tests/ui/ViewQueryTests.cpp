/*
 * Exercises look-ups on one sample tree: query() gives a root node, matchers select nodes below
 * it, and the results are read through their modifiers, children and JSON fields. onlyNode expects
 * exactly one match and reports anything else through a process-wide failure handler, whereas
 * allNodes may return an empty list. Most tests leave that handler alone, so an unexpected miss
 * fails them. The test of the messages swaps in a collecting handler for its own duration, and the
 * last test checks the default behaviour.
 */
#include "tests/support/ViewQuery.h"

#include "tests/ui/CommandIntent.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using nlohmann::json;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Font, frame and content shape sit on the image and only the button style on the button, so tests
// reach the glyph's modifiers through child(0).
View controlButton(const std::string& command, const std::string& glyph) {
    return Button(CommandIntent(command), Image::systemName(glyph)
                                              .font(Font::system(17, Font::Weight::semibold))
                                              .frame({.width = 31, .height = 27})
                                              .contentShape(Rectangle()))
        .buttonStyle(ButtonStyle::plain);
}

// The counts in the tests depend on this tree: three buttons, all in the first row, and a single
// shape. The toggle's background is added outside controlButton, so it follows the button style on
// the button itself.
View lockScreenLikeTree() {
    return VStack(
               {.alignment = HorizontalAlignment::leading, .spacing = 10},
               {
                   HStack({.spacing = 12},
                          {
                              Text("Episode title").lineLimit(1),
                              Spacer(8),
                              controlButton("previous", "backward.fill"),
                              controlButton("toggle", "pause.fill")
                                  .background(Circle().fill(Color::rgb8(63, 138, 124)), Alignment::center),
                              controlButton("next", "forward.fill"),
                          }),
                   HStack({.spacing = 6}, {Text(LocalizedStringKey{"直播"}, "直播流没有时间轴"), Spacer()}),
               })
        .padding(14);
}

// Captures failure reports for one test, then hands them back to the test framework.
class CapturedFailures {
public:
    CapturedFailures() {
        // The handler keeps a pointer to this object, so the object must stay where it is until
        // the destructor removes the handler.
        setViewQueryFailureHandler([this](const std::string& message) { messages.push_back(message); });
    }
    ~CapturedFailures() { setViewQueryFailureHandler(nullptr); }
    std::vector<std::string> messages;
};

TEST(ViewQuery, FindsAButtonByItsCommandAndReadsItsModifiers) {
    const NodeQuery button = query(lockScreenLikeTree()).onlyNode(hasIntentCommand("next"));
    ASSERT_TRUE(button.found());
    EXPECT_EQ(button.modifier("buttonStyle")["style"], "plain");
    EXPECT_EQ(button.child(0).node()["systemName"], "forward.fill");
    EXPECT_THAT(button.child(0).modifierKinds(), ElementsAre("font", "frame", "contentShape"));
    EXPECT_EQ(button.child(0).modifier("frame")["width"], 31);
    // Asking for a modifier the node lacks gives null and is not reported as a failure.
    EXPECT_TRUE(button.modifier("background").is_null());

    const NodeQuery toggle = query(lockScreenLikeTree()).onlyNode(hasIntentCommand("toggle"));
    EXPECT_THAT(toggle.modifierKinds(), ElementsAre("buttonStyle", "background"));
    // modifierContent steps into the view that a modifier carries, here the disc behind the glyph.
    EXPECT_EQ(toggle.modifierContent("background").node()["shape"]["type"], "circle");
}

TEST(ViewQuery, FindsTextsByVerbatimStringOrKey) {
    const NodeQuery tree = query(lockScreenLikeTree());
    EXPECT_EQ(tree.onlyNode(hasText("Episode title")).modifier("lineLimit")["lines"], 1);
    EXPECT_EQ(tree.onlyNode(hasText("直播"))["comment"], "直播流没有时间轴");
    // No match is a valid answer for allNodes, so this reports nothing.
    EXPECT_TRUE(tree.allNodes(hasText("Episode")).empty()) << "texts match whole, not in part";
}

TEST(ViewQuery, FindsAllNodesInDocumentOrderIncludingModifierContent) {
    const NodeQuery tree = query(lockScreenLikeTree());
    std::vector<std::string> glyphs;
    for (const NodeQuery& image : tree.allNodes(hasKind("Image")))
        glyphs.push_back(image["systemName"].get<std::string>());
    EXPECT_THAT(glyphs, ElementsAre("backward.fill", "pause.fill", "forward.fill"));
    // The disc behind the toggle sits in a modifier, and is still found.
    EXPECT_EQ(tree.allNodes(hasKind("Shape")).size(), 1u);
    // Both rows are HStacks, but the second holds just a text and a spacer, which leaves one.
    EXPECT_EQ(tree.allNodes(hasKind("HStack") && hasDescendant(hasKind("Button"))).size(), 1u);
    // All three buttons carry the style; leaving out the toggle makes two.
    EXPECT_EQ(tree.allNodes(hasModifier("buttonStyle") && !hasIntentCommand("toggle")).size(), 2u);
    EXPECT_EQ(tree.allNodes(hasSystemName("play.fill") || hasSystemName("pause.fill")).size(), 1u);
}

TEST(ViewQuery, FailedLookUpsSayWhatWasSoughtAndWhatWasFound) {
    // Must be in place before the first look-up, or the misses provoked below would fail this
    // test.
    CapturedFailures failures;
    const NodeQuery tree = query(lockScreenLikeTree());

    const NodeQuery missing = tree.onlyNode(hasIntentCommand("skip"));
    EXPECT_FALSE(missing.found());
    // An ASSERT, because the next lines index messages[0].
    ASSERT_EQ(failures.messages.size(), 1u);
    EXPECT_THAT(failures.messages[0], HasSubstr("a Button whose intent has the command \"skip\"; found 0"));
    EXPECT_THAT(failures.messages[0], HasSubstr("\"Episode title\"")) << "the searched node's dump is shown";

    // Asking a missing node further passes the first failure on without a second report.
    EXPECT_TRUE(missing.modifier("buttonStyle")["style"].is_null());
    // Each step from a missing node yields another missing node, so the chain runs to its end and
    // the count stays at one.
    EXPECT_FALSE(missing.child(0).onlyNode(hasKind("Image")).found());
    EXPECT_EQ(failures.messages.size(), 1u);

    // Too many matches fail like none at all: three buttons give a node that is not found and a
    // second message.
    EXPECT_FALSE(tree.onlyNode(hasKind("Button")).found());
    ASSERT_EQ(failures.messages.size(), 2u);
    EXPECT_THAT(failures.messages[1], HasSubstr("found 3"));
}

// With no handler of a test's own, a failed look-up fails the running test.
TEST(ViewQuery, AFailedLookUpFailsTheRunningTest) {
    const NodeQuery tree = query(lockScreenLikeTree());
    // The macro catches the failure raised inside it and passes only if there was exactly one,
    // nonfatal, containing this text.
    EXPECT_NONFATAL_FAILURE(tree.onlyNode(hasIntentCommand("skip")), "a Button whose intent has the command");
}

}  // namespace
