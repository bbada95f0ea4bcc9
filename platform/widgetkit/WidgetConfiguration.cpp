/*
 * Passes the host's requests on to the provider functions a configuration holds, and lets at most
 * one answer through for each request. The synchronous snapshot() and timeline() are built on the
 * callback forms getSnapshot() and getTimeline(), and return whatever arrived before the provider
 * returned. A request function left empty yields an empty entry or no answer, rather than an
 * exception.
 */
#include "platform/widgetkit/WidgetConfiguration.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// Wraps a completion so that only its first call gets through. A provider that
// answers twice would otherwise make the host draw, or record, one request twice.
template <class Value>
std::function<void(Value)> once(std::function<void(Value)> completion) {
    // Copying a std::function copies its captures, so the flag is shared: a provider that copies
    // the completion and calls both copies still gets one answer through.
    auto called = std::make_shared<std::atomic<bool>>(false);
    return [called, completion = std::move(completion)](Value value) {
        // The exchange reads and sets in one step, so of two threads answering at once only one
        // sees false and goes on.
        if (called->exchange(true)) return;
        // Calling an empty std::function would throw, so an answer nobody asked for is dropped.
        if (completion) completion(std::move(value));
    };
}

}  // namespace

std::vector<WidgetFamily> AnyStaticConfiguration::allFamilies() {
    return {WidgetFamily::systemSmall,       WidgetFamily::systemMedium,
            WidgetFamily::systemLarge,       WidgetFamily::systemExtraLarge,
            WidgetFamily::accessoryCircular, WidgetFamily::accessoryRectangular,
            WidgetFamily::accessoryInline};
}

AnyStaticConfiguration::AnyStaticConfiguration(std::string kind, View displayName, View description,
                                               std::vector<WidgetFamily> supportedFamilies, Requests requests)
    : m_kind(std::move(kind)),
      m_displayName(std::move(displayName)),
      m_description(std::move(description)),
      m_supportedFamilies(std::move(supportedFamilies)),
      m_requests(std::move(requests)) {}

bool AnyStaticConfiguration::supports(WidgetFamily family) const {
    // An empty list supports no family; allFamilies() is not substituted here.
    return std::find(m_supportedFamilies.begin(), m_supportedFamilies.end(), family) !=
           m_supportedFamilies.end();
}

AnyTimelineEntry AnyStaticConfiguration::placeholder(const TimelineProviderContext& context) const {
    return m_requests.placeholder ? m_requests.placeholder(context) : AnyTimelineEntry{};
}

void AnyStaticConfiguration::getSnapshot(const TimelineProviderContext& context,
                                         EntryCompletion completion) const {
    // Without a request function the completion is never called, so a caller must not count on an
    // answer.
    if (m_requests.getSnapshot) m_requests.getSnapshot(context, once(std::move(completion)));
}

void AnyStaticConfiguration::getTimeline(const TimelineProviderContext& context,
                                         TimelineCompletion completion) const {
    if (m_requests.getTimeline) m_requests.getTimeline(context, once(std::move(completion)));
}

std::optional<AnyTimelineEntry> AnyStaticConfiguration::snapshot(
    const TimelineProviderContext& context) const {
    // Shared, so that a provider that keeps the completion past its return writes
    // into something that still exists.
    auto result = std::make_shared<std::optional<AnyTimelineEntry>>();
    getSnapshot(context, [result](AnyTimelineEntry entry) { *result = std::move(entry); });
    // Still none if the provider has not answered yet; a later answer reaches only the shared
    // object, not this returned copy.
    return *result;
}

std::optional<AnyTimeline> AnyStaticConfiguration::timeline(const TimelineProviderContext& context) const {
    auto result = std::make_shared<std::optional<AnyTimeline>>();
    getTimeline(context, [result](AnyTimeline timeline) { *result = std::move(timeline); });
    return *result;
}
