/*
 * Defines the small extension that the configuration tests start. TestBundle lists a static
 * widget, fed by GreetingProvider and drawn by greetingView, and an activity whose attributes and
 * state are decoded from JSON. The tests compare the texts, dates, colours and family order set
 * here literally, so a change here needs a matching change there.
 */
#pragma once

#include "platform/foundation/Expected.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/ActivityConfiguration.h"
#include "platform/widgetkit/DynamicIsland.h"
#include "platform/widgetkit/StaticConfiguration.h"
#include "platform/widgetkit/Timeline.h"
#include "platform/widgetkit/TimelineProvider.h"
#include "platform/widgetkit/TupleWidget.h"
#include "platform/widgetkit/Widget.h"
#include "platform/widgetkit/WidgetBundle.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

// A tiny extension: one home-screen widget and one Live Activity of test types.

struct GreetingEntry {
    Date date;
    std::string greeting;
    // The doubled braces make a JSON object with one key, not an array of two strings.
    nlohmann::json debugDump() const { return {{"greeting", greeting}}; }
};

// Answers every request twice, so that the host-facing side has to keep it to once.
struct GreetingProvider {
    using Entry = GreetingEntry;

    GreetingEntry placeholder(const TimelineProviderContext&) const { return {Date(), "placeholder"}; }
    void getSnapshot(const TimelineProviderContext& context,
                     const TimelineEntryCompletion<GreetingEntry>& completion) const {
        // The greeting depends on the context, which lets a test see whether isPreview was passed
        // on. The fixed date keeps the result repeatable.
        const GreetingEntry entry{Date::fromTimeIntervalSinceReferenceDate(10),
                                  context.isPreview ? "preview" : "hello"};
        completion(entry);
        completion(entry);
    }
    void getTimeline(const TimelineProviderContext&,
                     const TimelineCompletion<GreetingEntry>& completion) const {
        // Two entries with different dates and texts show that order and content survive the trip
        // to the host.
        const Timeline<GreetingEntry> timeline{{{Date::fromTimeIntervalSinceReferenceDate(10), "hello"},
                                                {Date::fromTimeIntervalSinceReferenceDate(20), "goodbye"}},
                                               TimelineReloadPolicy::never};
        completion(timeline);
        completion(timeline);
    }
};

// The root view reads the family from the environment, as a widget's root view does.
inline View greetingView(const GreetingEntry& entry) {
    // Captures the entry by value, since the closure can run after greetingView has returned and a
    // reference would then dangle.
    return EnvironmentReader([entry](const EnvironmentValues& environment) {
        return Text(entry.greeting +
                    (environment.widgetFamily == WidgetFamily::systemMedium ? " (medium)" : ""));
    });
}

// Names the families with medium first, so that a test can tell the declared order from a sorted
// one.
struct GreetingWidget : Widget {
    StaticConfiguration<GreetingProvider> body() const {
        return StaticConfiguration("Greeting", GreetingProvider(), greetingView)
            .configurationDisplayName(LocalizedStringKey{"问候"})
            .description(LocalizedStringKey{"显示一句问候"})
            .supportedFamilies({WidgetFamily::systemMedium, WidgetFamily::systemSmall});
    }
};

// The type's name is itself checked through attributesTypeName, so renaming it breaks a test.
struct WidgetKitTestAttributes {
    struct ContentState {
        std::string title;
        bool operator==(const ContentState&) const = default;

        nlohmann::json encode() const { return {{"title", title}}; }
        // The checks run from left to right, and the key must be known to exist before it is read,
        // because operator[] on a const json does not allow a missing key. A wrong type gives the
        // same error as a missing title.
        static Expected<ContentState> decode(const nlohmann::json& json) {
            if (!json.is_object() || !json.contains("title") || !json["title"].is_string())
                return Error{"\"title\" is missing or not a string"};
            return ContentState{json["title"].get<std::string>()};
        }
    };

    std::string episodeId;

    nlohmann::json encode() const { return {{"episodeId", episodeId}}; }
    static Expected<WidgetKitTestAttributes> decode(const nlohmann::json& json) {
        if (!json.is_object() || !json.contains("episodeId") || !json["episodeId"].is_string())
            return Error{"\"episodeId\" is missing or not a string"};
        // Other keys in the record are ignored, so {"episodeId": "e1", "x": 1} decodes to the id
        // "e1".
        return WidgetKitTestAttributes{json["episodeId"].get<std::string>()};
    }
};

template <>
struct std::hash<WidgetKitTestAttributes::ContentState> {
    // The title is the state's single field, so states that compare equal also hash equal.
    std::size_t operator()(const WidgetKitTestAttributes::ContentState& state) const noexcept {
        return std::hash<std::string>{}(state.title);
    }
};

// The lock screen shows the title from the content state, and the island takes the episode id from
// the attributes. A presentation therefore proves that both records were decoded and passed on.
struct TitleActivity : Widget {
    ActivityConfiguration<WidgetKitTestAttributes> body() const {
        using Context = ActivityViewContext<WidgetKitTestAttributes>;
        return ActivityConfiguration<WidgetKitTestAttributes>(
            [](const Context& context) {
                return Text(context.state.title).activityBackgroundTint(Color::rgb8(22, 29, 32));
            },
            [](const Context& context) {
                // The compact leading closure copies the context, so it does not depend on the
                // reference passed to the outer function. The compact trailing view is left empty.
                return DynamicIsland([] { return DynamicIslandExpandedContent{}; },
                                     [context] { return Text(context.attributes.episodeId); },
                                     [] { return View(); }, [] { return Image::systemName("waveform"); })
                    .widgetURL(URL::string("tovana://player?id=" + context.attributes.episodeId))
                    .keylineTint(Color::rgb8(63, 138, 124));
            });
    }
};

// The order of the tuple becomes the order of the started widgets: the greeting at index 0, the
// activity at 1.
struct TestBundle : WidgetBundle {
    TupleWidget<GreetingWidget, TitleActivity> body() const {
        return TupleWidget(GreetingWidget(), TitleActivity());
    }
};
