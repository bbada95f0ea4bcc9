#pragma once

#include "platform/foundation/Date.h"
#include "platform/host/DeviceProfile.h"
#include "platform/widgetkit/WidgetConfiguration.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the entry a widget shows came from.
enum class EntrySource { placeholder, snapshot, timeline };
std::string_view entrySourceName(EntrySource source);

struct ShownEntry {
    AnyTimelineEntry entry;
    EntrySource source = EntrySource::placeholder;
    // Changes whenever the widget shows another entry, and only then.
    std::string revision;
};

// The timelines of the extension's home-screen widgets, one per widget kind and family.
//
// A widget first shows its placeholder, then its snapshot, and then the current entry
// of its timeline: the last entry whose date has come (the first one before any has).
// A timeline is kept until a reload replaces it: one asked for from outside, or the
// one its policy schedules (atEnd: once its last entry's date has passed; after: at
// the given instant; never: none). A policy reload never comes sooner than
// minimumPolicyInterval after the timeline it replaces, so a provider whose entries
// are always already past does not make the host ask it again and again.
//
// Providers are called on the thread that asks for the load, without any lock held;
// a provider that answers later, on another thread, is fine too. Thread-safe.
class WidgetTimelines {
public:
    struct Options {
        const DeviceProfile* profile = nullptr;  // none: the default profile
        double minimumPolicyInterval = 60;       // seconds
        // Called, without any lock held, whenever a widget comes to show another entry.
        std::function<void()> changed;
        // Why a widget's entry shows less than its data asked for, as its provider
        // explains it (TimelineExplanations), with the widget's kind: each reason once,
        // when it comes, and again only after a load of that kind went without it.
        std::function<void(const std::string& kind, const std::string& reason)> explained;
    };

    WidgetTimelines(std::vector<AnyStaticConfiguration> widgets, Options options);

    const std::vector<AnyStaticConfiguration>& widgets() const { return m_widgets; }
    const AnyStaticConfiguration* widget(std::string_view kind) const;
    // The families of a widget that this device draws, in the widget's order.
    std::vector<WidgetFamily> families(std::string_view kind) const;

    // Every widget family shows its placeholder. Reads no file.
    void showPlaceholders(Date now);
    // Asks the providers of one kind (every kind, when empty) for new timelines, and
    // for a snapshot first where no timeline has come yet. False for an unknown kind.
    bool reload(std::string_view kind, Date now);
    bool reload(std::string_view kind, WidgetFamily family, Date now);

    std::optional<ShownEntry> shown(std::string_view kind, WidgetFamily family, Date at) const;

    // The next instant at which something happens by itself: an entry becoming
    // current, or a reload that a policy asks for. None when nothing is scheduled.
    std::optional<Date> nextEvent(Date now) const;
    // Carries out the policy reloads that are due and tells of entries that became
    // current since the last look.
    void runDue(Date now);

    nlohmann::json status(Date now) const;

private:
    struct Slot {
        std::string kind;
        WidgetFamily family;
        TimelineProviderContext context;
        std::optional<AnyTimelineEntry> transient;  // the placeholder, then the snapshot
        EntrySource transientSource = EntrySource::placeholder;
        std::optional<AnyTimeline> timeline;
        std::optional<Date> reloadAt;
        std::uint64_t generation = 0;
        std::uint64_t requested = 0;  // the last timeline request made
        std::uint64_t applied = 0;    // the request whose answer is shown
        int lastShownIndex = -1;
        std::vector<std::string> explained;  // what the provider explained at the last load
    };

    Slot* find(std::string_view kind, WidgetFamily family);
    const Slot* find(std::string_view kind, WidgetFamily family) const;
    const AnyStaticConfiguration* configurationOf(const Slot& slot) const;
    void load(std::size_t slotIndex, Date now);
    void notify() const;
    // While a reload runs, its slots' changes are told once, at its end: the families
    // of a widget change together.
    mutable int m_held = 0;
    mutable bool m_heldChange = false;
    static int currentIndex(const AnyTimeline& timeline, Date at);
    std::optional<Date> policyDeadline(const AnyTimeline& timeline, Date loadedAt) const;

    std::vector<AnyStaticConfiguration> m_widgets;
    Options m_options;
    mutable std::mutex m_mutex;
    std::vector<Slot> m_slots;
};
