#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/ui/Environment.h"
#include "platform/widgetkit/Timeline.h"

#include <concepts>
#include <functional>

// What the host tells a provider about the widget it asks for.
struct TimelineProviderContext {
    WidgetFamily family = WidgetFamily::systemSmall;
    // True while the widget is shown in the gallery rather than on the home screen.
    bool isPreview = false;
    // The widget's size in points.
    Size displaySize;

    bool operator==(const TimelineProviderContext&) const = default;
};

template <class Entry>
using TimelineEntryCompletion = std::function<void(Entry)>;
template <class Entry>
using TimelineCompletion = std::function<void(Timeline<Entry>)>;

// A home-screen widget's source of entries. The host calls the three requests on any
// thread; each runs to completion on the calling thread, and the two with a
// completion call it exactly once before they return.
//
//   placeholder(context)              an entry to show while the real one loads; quick, no I/O
//   getSnapshot(context, completion)  one entry for transient display, such as the gallery
//   getTimeline(context, completion)  the entries to show now and later, with a reload policy
template <class Provider>
concept TimelineProvider = requires(const Provider& provider, const TimelineProviderContext& context) {
    typename Provider::Entry;
    requires TimelineEntry<typename Provider::Entry>;
    { provider.placeholder(context) } -> std::same_as<typename Provider::Entry>;
    provider.getSnapshot(context, TimelineEntryCompletion<typename Provider::Entry>{});
    provider.getTimeline(context, TimelineCompletion<typename Provider::Entry>{});
};
