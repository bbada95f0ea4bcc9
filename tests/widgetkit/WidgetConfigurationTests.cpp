/*
 * Runs the test extension the way a host would and checks what comes out. startExtension calls an
 * entry function, which hands over TestBundle through WidgetBundle::main, and returns its widget
 * configurations or an error. Widget 0 is the static greeting and widget 1 the activity, an order
 * the later tests rely on. They then ask those configurations for entries, timelines and
 * presentations and inspect the dumped views.
 */
#include "platform/widgetkit/WidgetConfiguration.h"

#include "platform/ui/ViewDump.h"
#include "platform/widgetkit/DynamicIslandDump.h"
#include "platform/widgetkit/ExtensionPoint.h"
#include "tests/widgetkit/WidgetKitTestTypes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using nlohmann::json;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Stands in for an extension's main function: it hands over one bundle and returns 0, the status a
// start needs to succeed.
int testExtensionMain() {
    WidgetBundle::main<TestBundle>();
    return 0;
}

// A failed start is recorded as a test failure and gives an empty vector. Callers therefore check
// the size or use at(), which throws instead of reading past the end.
std::vector<WidgetConfiguration> startTestExtension() {
    auto widgets = startExtension(testExtensionMain);
    if (!widgets) ADD_FAILURE() << widgets.error().message;
    return widgets ? std::move(widgets).value() : std::vector<WidgetConfiguration>{};
}

TEST(ExtensionStart, ReturnsTheBundlesWidgetsInOrderWithKindNamesAndFamilies) {
    const std::vector<WidgetConfiguration> widgets = startTestExtension();
    ASSERT_EQ(widgets.size(), 2u);
    const AnyStaticConfiguration* greeting = widgets[0].staticConfiguration();
    ASSERT_NE(greeting, nullptr);
    // A configuration is of one sort or the other, and the accessor for the other sort returns
    // null.
    EXPECT_EQ(widgets[0].activityConfiguration(), nullptr);
    EXPECT_EQ(greeting->kind(), "Greeting");
    EXPECT_EQ(dumpView(greeting->displayName())["key"], "问候");
    EXPECT_EQ(dumpView(greeting->displayName())["comment"], "");
    EXPECT_EQ(dumpView(greeting->description())["key"], "显示一句问候");
    // The families keep the order in which the widget named them, medium before small.
    EXPECT_THAT(greeting->supportedFamilies(),
                ElementsAre(WidgetFamily::systemMedium, WidgetFamily::systemSmall));
    EXPECT_FALSE(greeting->supports(WidgetFamily::systemLarge));

    const AnyActivityConfiguration* activity = widgets[1].activityConfiguration();
    ASSERT_NE(activity, nullptr);
    EXPECT_EQ(activity->attributesTypeName(), "WidgetKitTestAttributes");
}

// A start needs an entry function, status 0 and exactly one bundle. Each case breaks one of these
// and checks the part of the message that tells them apart.
TEST(ExtensionStart, FailsForAnEntryThatDoesNotHandOverExactlyOneBundle) {
    struct Case {
        const char* name;
        ExtensionEntry entry;
        const char* message;
    };
    const Case cases[] = {
        {"non-zero status", [] { return 3; }, "returned 3"},
        {"no bundle", [] { return 0; }, "handed over no widget bundle"},
        {"two bundles",
         [] {
             WidgetBundle::main<TestBundle>();
             WidgetBundle::main<TestBundle>();
             return 0;
         },
         "handed over 2 widget bundles"},
        {"no entry", nullptr, "no entry function"},
    };
    for (const Case& c : cases) {
        const auto widgets = startExtension(c.entry);
        ASSERT_FALSE(widgets) << c.name;
        EXPECT_THAT(widgets.error().message, HasSubstr(c.message)) << c.name;
    }
}

// If the stray bundle were kept, the next start would count two bundles and fail like the "two
// bundles" case above.
TEST(ExtensionStart, MainOutsideAStartIsDroppedAndLeavesTheNextStartClean) {
    testExtensionMain();
    EXPECT_EQ(startTestExtension().size(), 2u);
}

TEST(StaticConfiguration, FamiliesDefaultToEveryFamilyWhenNoneAreNamed) {
    const WidgetConfiguration plain = StaticConfiguration("Plain", GreetingProvider(), greetingView);
    EXPECT_EQ(plain.staticConfiguration()->supportedFamilies(), AnyStaticConfiguration::allFamilies());
    EXPECT_TRUE(dumpView(plain.staticConfiguration()->displayName())["kind"] == "EmptyView");
}

// GreetingProvider calls every completion twice. The callbacks append to vectors, so a size of 1
// proves that the second answer was dropped.
TEST(StaticConfiguration, EntriesComeBackThroughCompletionsExactlyOnce) {
    // Copies the configuration, because the vector it comes from is a temporary that is gone after
    // this statement.
    const AnyStaticConfiguration greeting = *startTestExtension().at(0).staticConfiguration();

    TimelineProviderContext preview;
    preview.isPreview = true;
    std::vector<AnyTimelineEntry> snapshots;
    greeting.getSnapshot(preview, [&](AnyTimelineEntry entry) { snapshots.push_back(std::move(entry)); });
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].date, Date::fromTimeIntervalSinceReferenceDate(10));
    // The text "preview" shows that the context reached the provider; with isPreview false it
    // would be "hello".
    EXPECT_EQ(snapshots[0].debugDump, json({{"greeting", "preview"}}));

    std::vector<AnyTimeline> timelines;
    greeting.getTimeline({}, [&](AnyTimeline timeline) { timelines.push_back(std::move(timeline)); });
    ASSERT_EQ(timelines.size(), 1u);
    EXPECT_EQ(timelines[0].policy, TimelineReloadPolicy::never);
    ASSERT_EQ(timelines[0].entries.size(), 2u);
    EXPECT_EQ(timelines[0].entries[1].date, Date::fromTimeIntervalSinceReferenceDate(20));
    // The content builder makes the entry's view; the family reaches it through the environment.
    EXPECT_EQ(dumpView(timelines[0].entries[1].view(WidgetFamily::systemMedium))["content"]["verbatim"],
              "goodbye (medium)");
    EXPECT_EQ(dumpView(timelines[0].entries[0].view(WidgetFamily::systemSmall))["content"]["verbatim"],
              "hello");

    EXPECT_EQ(dumpView(greeting.placeholder({}).view(WidgetFamily::systemSmall))["content"]["verbatim"],
              "placeholder");
    // These forms return the answer directly instead of through a callback. The default context is
    // not a preview, so the greeting is "hello".
    ASSERT_TRUE(greeting.snapshot({}).has_value());
    EXPECT_EQ(greeting.snapshot({})->debugDump["greeting"], "hello");
    EXPECT_EQ(greeting.timeline({})->entries.size(), 2u);
}

TEST(ActivityConfiguration, PresentsDecodedRecordsAndReturnsDecodeErrors) {
    const AnyActivityConfiguration activity = *startTestExtension().at(1).activityConfiguration();

    // The additional "extra" key must not matter, since the decoder looks at "title" alone.
    const auto presented = activity.present({{"episodeId", "e1"}}, {{"title", "Episode"}, {"extra", 1}});
    ASSERT_TRUE(presented) << presented.error().message;
    EXPECT_EQ(dumpView(presented->lockScreen)["verbatim"], "Episode");
    const json island = dumpDynamicIsland(presented->dynamicIsland);
    EXPECT_EQ(island["compactLeading"]["verbatim"], "e1");
    EXPECT_EQ(island["minimal"]["systemName"], "waveform");
    EXPECT_EQ(island["widgetURL"], "tovana://player?id=e1");
    EXPECT_EQ(island["keylineTint"], json::parse(R"({"red": 63, "green": 138, "blue": 124, "opacity": 1})"));

    // The error has to name the record that failed as well as carry the decoder's own message.
    const auto badAttributes = activity.present(json::object(), {{"title", "Episode"}});
    ASSERT_FALSE(badAttributes);
    EXPECT_THAT(badAttributes.error().message, HasSubstr("attributes"));
    EXPECT_THAT(badAttributes.error().message, HasSubstr("\"episodeId\" is missing"));

    // The title is present but is a number, so the attributes decode and the content state is what
    // fails.
    const auto badState = activity.present({{"episodeId", "e1"}}, {{"title", 5}});
    ASSERT_FALSE(badState);
    EXPECT_THAT(badState.error().message, HasSubstr("content state"));
    EXPECT_THAT(badState.error().message, HasSubstr("\"title\" is missing or not a string"));
}

}  // namespace
