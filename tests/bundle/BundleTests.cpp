/*
 * Starts the extension as a host does and checks the two widget configurations it hands over, then
 * what the first one declares and the timeline it makes from an empty container. Each test starts
 * the extension again through startedWidgets(), so none depends on another's configurations. The
 * drawing test follows the longest path: a container override, a timeline of one entry, then that
 * entry's view drawn once for each home-screen family. The override sits in the shared default
 * FileManager, so the test that sets it also takes it back.
 */
#include "extension/ExtensionMain.h"
#include "extension/TovanaWidgetBundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/widgetkit/ExtensionPoint.h"
#include "shared/WidgetShared.h"
#include "tests/support/ViewQuery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using testing::ElementsAre;

namespace {

// A failed start is recorded as a test failure and comes back as an empty list, so a caller's size
// check or at(0) ends that test before a missing widget is read.
std::vector<WidgetConfiguration> startedWidgets() {
    Expected<std::vector<WidgetConfiguration>> widgets = startExtension(&extensionMain);
    EXPECT_TRUE(widgets) << widgets.error().message;
    return widgets ? widgets.value() : std::vector<WidgetConfiguration>{};
}

TEST(ExtensionEntry, HandsTheBundleToTheHostThatStartsItAndReturnsZero) {
    const std::vector<WidgetConfiguration> widgets = startedWidgets();
    // The indexing below needs exactly two entries, so a wrong count ends the test here.
    ASSERT_EQ(widgets.size(), 2u);
    ASSERT_NE(widgets[0].staticConfiguration(), nullptr) << "the home-screen widget comes first";
    ASSERT_NE(widgets[1].activityConfiguration(), nullptr) << "the Live Activity second";
    EXPECT_EQ(widgets[1].activityConfiguration()->attributesTypeName(), "PlaybackActivityAttributes");

    // Called with no host waiting, the entry still returns 0 and hands nothing to anyone.
    EXPECT_EQ(extensionMain(), 0);
}

TEST(TovanaWidget, DeclaresItsKindNamesAndExactlyThreeFamilies) {
    // The vector is a temporary that is gone after this statement, so the configuration is copied
    // out of it rather than kept by pointer.
    const AnyStaticConfiguration widget = *startedWidgets().at(0).staticConfiguration();
    EXPECT_EQ(widget.kind(), "TovanaContinueListening");
    EXPECT_THAT(widget.supportedFamilies(), ElementsAre(WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                                        WidgetFamily::systemLarge));
    // supports() is asked as well as the list, so the two answers have to agree on what is left
    // out.
    for (const WidgetFamily other : {WidgetFamily::systemExtraLarge, WidgetFamily::accessoryCircular,
                                     WidgetFamily::accessoryRectangular, WidgetFamily::accessoryInline})
        EXPECT_FALSE(widget.supports(other));

    const NodeQuery name = query(widget.displayName());
    EXPECT_EQ(name["key"], "Tovana · 继续收听");
    EXPECT_EQ(name["comment"], "");
    const NodeQuery description = query(widget.description());
    EXPECT_EQ(description["key"], "显示上次听到的节目与进度，点一下接着听");
    EXPECT_EQ(description["comment"], "");
}

// The content builder makes the root view for each entry, and the view takes its
// family from the environment the host draws it in.
TEST(TovanaWidget, EntryViewReadsItsFamilyWhenDrawn) {
    const std::filesystem::path empty = std::filesystem::path(testing::TempDir()) / "bundle_tests_container";
    std::filesystem::create_directories(empty);
    FileManager::defaultManager().overrideContainer(WidgetShared::appGroup, URL::fileURL(empty.string()));

    // The timeline has to be made while the override is in place. The override is then lifted
    // before the first ASSERT, so that an early return cannot leave it behind for later tests.
    const AnyStaticConfiguration widget = *startedWidgets().at(0).staticConfiguration();
    const std::optional<AnyTimeline> timeline = widget.timeline({});
    FileManager::defaultManager().overrideContainer(WidgetShared::appGroup, std::nullopt);
    ASSERT_TRUE(timeline);
    ASSERT_EQ(timeline->entries.size(), 1u);

    struct Case {
        WidgetFamily family;
        double padding;
    };
    for (const Case& c : {Case{WidgetFamily::systemSmall, 12}, Case{WidgetFamily::systemMedium, 13},
                          Case{WidgetFamily::systemLarge, 14}}) {
        // One and the same entry is drawn each time and only the family passed in changes, so the
        // paddings 12, 13 and 14 show that the view follows it.
        const NodeQuery root = query(timeline->entries.front().view(c.family));
        EXPECT_EQ(root.modifier("widgetURL")["url"], "tovana://player");
        EXPECT_EQ(root.onlyNode(hasKind("Group")).child(0).modifier("padding")["top"], c.padding);
        EXPECT_EQ(root.onlyNode(hasKind("Text") && hasModifier("multilineTextAlignment"))["verbatim"],
                  TovanaProvider::emptyState().title);
    }
}

}  // namespace
