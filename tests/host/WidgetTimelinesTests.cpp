/*
 * Exercises WidgetTimelines through providers that answer inside the request itself, with each
 * instant passed in as an argument, so nothing here waits on a real clock. A test loads with
 * showPlaceholders or reload, moves time on with runDue, and reads the outcome from shown,
 * nextEvent and the counters its callbacks fill. The callbacks hold pointers or references to a
 * test's locals, so those are declared before the WidgetTimelines that uses them.
 */
#include "platform/host/WidgetTimelines.h"

#include "platform/widgetkit/TimelineExplanations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

const Date start = Date::fromTimeIntervalSinceReferenceDate(800'000'000);

// A provider that answers with entries named after how often it was asked, and the
// policy it is given; it records the order of the requests.
struct ScriptedProvider {
    std::vector<std::string> calls;
    // Seconds from start, one entry each. They don't move with the time of the request, so a later
    // reload returns entries with the same dates.
    std::vector<double> entryOffsets{0};
    TimelineReloadPolicy policy = TimelineReloadPolicy::never;
    // Counts timeline requests and numbers the entry names: "t2.1" is the second entry of the
    // second timeline.
    int timelines = 0;

    AnyTimelineEntry entry(const std::string& name, Date date) {
        return AnyTimelineEntry{date, {}, {{"name", name}}};
    }

    // The requests capture this, so the provider must stay alive and in place for as long as the
    // configuration is used. Because they read policy and entryOffsets when called, a test may
    // still set both after construction, up to the reload.
    AnyStaticConfiguration configuration() {
        AnyStaticConfiguration::Requests requests;
        requests.placeholder = [this](const TimelineProviderContext&) {
            calls.push_back("placeholder");
            return entry("placeholder", start);
        };
        requests.getSnapshot = [this](const TimelineProviderContext&,
                                      AnyStaticConfiguration::EntryCompletion done) {
            calls.push_back("snapshot");
            done(entry("snapshot", start));
        };
        requests.getTimeline = [this](const TimelineProviderContext&,
                                      AnyStaticConfiguration::TimelineCompletion done) {
            calls.push_back("timeline");
            // Raised before the entries are named, so the first timeline gives "t1.0" and not
            // "t0.0".
            ++timelines;
            AnyTimeline timeline{{}, policy};
            for (std::size_t i = 0; i < entryOffsets.size(); ++i)
                timeline.entries.push_back(entry("t" + std::to_string(timelines) + "." + std::to_string(i),
                                                 start.addingTimeInterval(entryOffsets[i])));
            done(std::move(timeline));
        };
        return AnyStaticConfiguration("Scripted", {}, {}, {WidgetFamily::systemMedium}, std::move(requests));
    }
};

// Gives "(none)" when nothing is shown, so a failed expectation prints that instead of reading an
// empty result.
std::string shownName(const WidgetTimelines& timelines, Date at) {
    auto shown = timelines.shown("Scripted", WidgetFamily::systemMedium, at);
    return shown ? shown->entry.debugDump["name"].get<std::string>() : "(none)";
}

TEST(WidgetTimelinesTest, PlaceholderThenSnapshotThenTimelineKeptUntilReloaded) {
    ScriptedProvider provider;
    std::atomic<int> changes{0};
    WidgetTimelines timelines(
        {provider.configuration()},
        {.profile = nullptr, .minimumPolicyInterval = 60, .changed = [&] { ++changes; }});
    timelines.showPlaceholders(start);
    EXPECT_EQ(shownName(timelines, start), "placeholder");
    // The first reload asks for a snapshot and then the timeline. It doesn't ask for the
    // placeholder again, which is why that appears once in the calls.
    timelines.reload("Scripted", start);
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"placeholder", "snapshot", "timeline"}));
    EXPECT_EQ(shownName(timelines, start), "t1.0");

    // Never: nothing is scheduled, and time alone changes nothing.
    EXPECT_FALSE(timelines.nextEvent(start));
    timelines.runDue(start.addingTimeInterval(86'400));
    EXPECT_EQ(provider.timelines, 1);
    EXPECT_EQ(shownName(timelines, start.addingTimeInterval(86'400)), "t1.0");

    // A reload asks for the timeline alone; the snapshot was only for the first wait.
    timelines.reload("Scripted", start);
    EXPECT_EQ(provider.calls.back(), "timeline");
    EXPECT_EQ(std::count(provider.calls.begin(), provider.calls.end(), "snapshot"), 1);
    EXPECT_EQ(shownName(timelines, start), "t2.0");
    // The placeholders, then each reload once, however many entries it went through.
    EXPECT_EQ(changes.load(), 3);
    // A kind that no configuration names is reported by the return value.
    EXPECT_FALSE(timelines.reload("Unknown", start));
}

// Each case loads at start and then probes both sides of the expected instant: one second before
// it no second timeline may be asked for, at the instant itself one must be.
TEST(WidgetTimelinesTest, PoliciesScheduleTheirReloadsNoSoonerThanTheMinimum) {
    const struct {
        const char* what;
        TimelineReloadPolicy policy;
        std::vector<double> entries;
        // The later of the policy's instant and the 60 second minimum: a last entry at 900 gives
        // 900, while an entry at -50 or an instant at -10 gives 60.
        double expectedReload;  // seconds after the load
    } cases[] = {
        {"atEnd waits for the last entry", TimelineReloadPolicy::atEnd, {0, 300, 900}, 900},
        {"atEnd with past entries waits the minimum", TimelineReloadPolicy::atEnd, {-50}, 60},
        {"after waits for its instant", TimelineReloadPolicy::after(start.addingTimeInterval(600)), {0}, 600},
        {"after an instant already past waits the minimum",
         TimelineReloadPolicy::after(start.addingTimeInterval(-10)),
         {0},
         60},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // A fresh provider for each case, so that its count of timelines starts from zero.
        ScriptedProvider provider;
        provider.policy = test.policy;
        provider.entryOffsets = test.entries;
        WidgetTimelines timelines({provider.configuration()},
                                  {.profile = nullptr, .minimumPolicyInterval = 60, .changed = {}});
        timelines.reload("Scripted", start);
        const Date reloadAt = start.addingTimeInterval(test.expectedReload);

        // In the first case this is 899 seconds in, past the entry at 300: moving to another entry
        // must not count as a reload.
        timelines.runDue(reloadAt.addingTimeInterval(-1));
        EXPECT_EQ(provider.timelines, 1) << "not yet due";
        timelines.runDue(reloadAt);
        EXPECT_EQ(provider.timelines, 2);
    }
}

TEST(WidgetTimelinesTest, EntriesBecomeCurrentAtTheirDates) {
    ScriptedProvider provider;
    provider.entryOffsets = {0, 300};
    std::atomic<int> changes{0};
    WidgetTimelines timelines(
        {provider.configuration()},
        {.profile = nullptr, .minimumPolicyInterval = 60, .changed = [&] { ++changes; }});
    timelines.reload("Scripted", start);
    timelines.runDue(start);
    // An entry is current from its own date on, that instant included: 299 still shows the first,
    // 300 the second.
    EXPECT_EQ(shownName(timelines, start.addingTimeInterval(299)), "t1.0");
    // The provider's policy is never, so no reload competes and the next event is the second
    // entry's date.
    EXPECT_EQ(timelines.nextEvent(start.addingTimeInterval(1)), start.addingTimeInterval(300));
    // The load has already raised the counter, so only the difference from here is checked.
    const int before = changes.load();
    timelines.runDue(start.addingTimeInterval(300));
    EXPECT_EQ(shownName(timelines, start.addingTimeInterval(300)), "t1.1");
    EXPECT_EQ(changes.load(), before + 1) << "the host hears that another entry shows";
}

TEST(WidgetTimelinesTest, OnlyTheDevicesFamiliesGetTimelines) {
    // A phone offers no extra-large widgets, whatever the widget supports.
    AnyStaticConfiguration wide("Wide", {}, {}, {WidgetFamily::systemSmall, WidgetFamily::systemExtraLarge},
                                {});
    // The requests are left empty because nothing is loaded here; only the list of families is
    // read.
    WidgetTimelines timelines({wide}, {});
    EXPECT_EQ(timelines.families("Wide"), std::vector<WidgetFamily>{WidgetFamily::systemSmall});
}

// What providers explain reaches the host once per reason, not at every reload and
// every family; a reason that went away and comes back is told again.
TEST(WidgetTimelinesTest, ExplanationsAreToldOnceUntilTheyGoAway) {
    // The providers read this by reference at each request, so the test changes what they explain
    // between reloads; while it is empty they explain nothing.
    std::string reason = "the artwork cover.jpg gives no image: too large to decode";
    AnyStaticConfiguration::Requests requests;
    const auto entry = [] { return AnyTimelineEntry{start, {}, {{"name", "e"}}}; };
    requests.placeholder = [&](const TimelineProviderContext&) { return entry(); };
    requests.getSnapshot = [&](const TimelineProviderContext&, AnyStaticConfiguration::EntryCompletion done) {
        // Only the reason is passed. The kind that appears in told is added on the way to the
        // host, from the load in progress.
        if (!reason.empty()) TimelineExplanations::explain(reason);
        done(entry());
    };
    requests.getTimeline = [&](const TimelineProviderContext&,
                               AnyStaticConfiguration::TimelineCompletion done) {
        if (!reason.empty()) TimelineExplanations::explain(reason);
        done(AnyTimeline{{entry()}, TimelineReloadPolicy::never});
    };
    const AnyStaticConfiguration widget(
        "Covered", {}, {}, {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge},
        std::move(requests));
    std::vector<std::string> told;
    WidgetTimelines timelines({widget}, {.explained = [&](const std::string& kind, const std::string& why) {
                                  told.push_back(kind + ": " + why);
                              }});
    timelines.showPlaceholders(start);
    timelines.reload("Covered", start);
    // Three families over two reloads give the same reason many times, from snapshots as well as
    // timelines, yet a single line is expected.
    timelines.reload("Covered", start);
    EXPECT_EQ(told, std::vector<std::string>{"Covered: " + reason});

    // A copy, because clear() empties the string the providers read. The silent reload that
    // follows makes the reason count as gone, so the next one tells it a second time.
    const std::string refused = reason;
    reason.clear();
    timelines.reload("Covered", start);
    reason = refused;
    timelines.reload("Covered", start);
    EXPECT_EQ(told, (std::vector<std::string>{"Covered: " + reason, "Covered: " + reason}));

    // Nothing is heard outside a load.
    TimelineExplanations::explain("elsewhere");
    EXPECT_EQ(told.size(), 2u);
}

}  // namespace
