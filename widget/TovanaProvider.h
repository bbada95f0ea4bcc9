#pragma once

#include "platform/widgetkit/Timeline.h"
#include "platform/widgetkit/TimelineExplanations.h"
#include "platform/widgetkit/TimelineProvider.h"
#include "shared/WidgetState.h"
#include "widget/TovanaEntry.h"

#include <functional>
#include <string>

// The home-screen widget's timeline provider. It reads what the host app left in the
// shared container afresh at every snapshot and timeline, falls back silently to the
// empty state whenever something is missing or unreadable, and keeps nothing
// between calls. The context the host passes is not consulted.
//
// Falling back stays silent for the widget. A tool that wants to know why may give the
// provider an explainer, which hears one sentence for each fallback taken; without one
// the sentences go to whoever listens to the timeline requests (TimelineExplanations:
// the host's log). The entries are the same either way.
class TovanaProvider {
public:
    using Entry = TovanaEntry;
    using Explainer = std::function<void(const std::string& reason)>;

    TovanaProvider() = default;
    explicit TovanaProvider(Explainer explainer) : m_explainer(std::move(explainer)) {}

    // The sample shown while the widget loads: a headline, a hint, 28 % played.
    static WidgetState previewState();
    // What the widget shows when nothing usable was read.
    static WidgetState emptyState();

    // The preview state, now, without an image. Reads no file.
    TovanaEntry placeholder(const TimelineProviderContext& context) const;
    // The loaded entry, handed to the completion once before returning.
    void getSnapshot(const TimelineProviderContext& context,
                     const TimelineEntryCompletion<TovanaEntry>& completion) const;
    // One loaded entry with the policy never: the widget changes only when the host
    // app asks for a reload.
    void getTimeline(const TimelineProviderContext& context,
                     const TimelineCompletion<TovanaEntry>& completion) const;

    // Reads the state file and the artwork it names from the shared container.
    TovanaEntry loadEntry() const;

private:
    // To the explainer, or, without one, to whoever asked for the entry and listens
    // (the host's log).
    void explain(const std::string& reason) const {
        if (m_explainer)
            m_explainer(reason);
        else
            TimelineExplanations::explain(reason);
    }

    Explainer m_explainer;
};

static_assert(TimelineProvider<TovanaProvider>);
