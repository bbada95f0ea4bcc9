/*
 * Checks how readPreferences collects link, background and tint settings from a view tree. The
 * tests cover which of several settings wins, and that the search enters environment readers and
 * the views held by modifiers.
 */
#include "platform/widgetkit/ViewPreferences.h"

#include "platform/ui/ViewDump.h"

#include <gtest/gtest.h>

namespace {

URL link(const char* text) {
    return URL::string(text).value();
}

const Color bg = Color::rgb8(22, 29, 32);
const Color text = Color::rgb8(242, 242, 237);

TEST(ViewPreferences, AreReadFromATreeWithTheOutermostSettingWinning) {
    // The inner link sits deeper in the tree and must lose to the one on the stack. Reading the
    // inner view by itself later proves that its link was really there.
    const View inner = Text("row").widgetURL(link("tovana://inner"));
    const View tree =
        VStack({inner})
            .containerBackground(ContainerBackgroundPlacement::widget, Alignment::center, View(bg))
            .activityBackgroundTint(bg)
            .activitySystemActionForegroundColor(text)
            .widgetURL(link("tovana://player?id=e1"));
    const ViewPreferences preferences = readPreferences(tree);
    ASSERT_TRUE(preferences.widgetURL);
    EXPECT_EQ(preferences.widgetURL->absoluteString(), "tovana://player?id=e1");
    ASSERT_TRUE(preferences.containerBackground);
    EXPECT_EQ(dumpView(preferences.containerBackground->content)["color"], dumpColor(bg));
    EXPECT_EQ(preferences.activityBackgroundTint, bg);
    EXPECT_EQ(preferences.activitySystemActionForegroundColor, text);

    EXPECT_EQ(readPreferences(inner).widgetURL, link("tovana://inner"));
    const ViewPreferences none = readPreferences(Text("plain"));
    EXPECT_FALSE(none.widgetURL || none.containerBackground || none.activityBackgroundTint ||
                 none.activitySystemActionForegroundColor);
}

// The link exists only once the reader's closure has run, so the search must evaluate it with the
// right environment. The family arrives once through a modifier in the tree and once as the
// argument of readPreferences.
TEST(ViewPreferences, ReachIntoEnvironmentReadersAndModifierViews) {
    const View tree = EnvironmentReader([](const EnvironmentValues& environment) {
        return Text("x").widgetURL(link(
            environment.widgetFamily == WidgetFamily::systemLarge ? "tovana://large" : "tovana://other"));
    });
    EXPECT_EQ(readPreferences(tree.widgetFamily(WidgetFamily::systemLarge)).widgetURL,
              link("tovana://large"));
    EnvironmentValues small;
    small.widgetFamily = WidgetFamily::systemSmall;
    EXPECT_EQ(readPreferences(tree, small).widgetURL, link("tovana://other"));

    // The tint is set on the background view, not on the text or its ancestors.
    const View behind = Text("x").background(View(Color::clear()).activityBackgroundTint(text));
    EXPECT_EQ(readPreferences(behind).activityBackgroundTint, text);
}

// Setting nothing differs from not setting: the outer nullopt overrides the inner colour instead
// of letting it show through.
TEST(ViewPreferences, AnOuterSettingOfNoneStillCounts) {
    const View tree = Text("x").activityBackgroundTint(bg).activityBackgroundTint(std::nullopt);
    EXPECT_FALSE(readPreferences(tree).activityBackgroundTint.has_value());
}

}  // namespace
