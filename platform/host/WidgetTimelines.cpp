/*
 * Keeps one slot for each pair of widget kind and drawable family, fills the slots from the
 * widgets' providers and answers which entry is current at a given time. A load asks a provider
 * for a snapshot, where one is still wanted, and a timeline; the answers come back through
 * callbacks that write the slot under m_mutex and then notify. The host is expected to sleep until
 * nextEvent, call runDue, and read the result with shown. Slots are created in the constructor and
 * never added, removed or rekeyed, so indices, kinds and families can be used without the lock,
 * while the other slot state needs it.
 */
#include "platform/host/WidgetTimelines.h"

#include "platform/ui/ViewDump.h"
#include "platform/widgetkit/TimelineExplanations.h"

#include <algorithm>
#include <memory>
#include <utility>

std::string_view entrySourceName(EntrySource source) {
    switch (source) {
        case EntrySource::placeholder:
            return "placeholder";
        case EntrySource::snapshot:
            return "snapshot";
        case EntrySource::timeline:
            return "timeline";
    }
    // Reached only by a value outside the enumerators.
    return "placeholder";
}

WidgetTimelines::WidgetTimelines(std::vector<AnyStaticConfiguration> widgets, Options options)
    : m_widgets(std::move(widgets)), m_options(std::move(options)) {
    const DeviceProfile& profile = m_options.profile ? *m_options.profile : DeviceProfile::defaultProfile();
    for (const AnyStaticConfiguration& widget : m_widgets)
        for (WidgetFamily family : widget.supportedFamilies()) {
            const std::optional<Size> size = profile.widgetSize(family);
            // A family this profile has no size for gets no slot, so families, shown and reload
            // treat it as absent.
            if (!size) continue;
            Slot slot;
            slot.kind = widget.kind();
            slot.family = family;
            slot.context = {.family = family, .isPreview = false, .displaySize = *size};
            m_slots.push_back(std::move(slot));
        }
}

const AnyStaticConfiguration* WidgetTimelines::widget(std::string_view kind) const {
    for (const AnyStaticConfiguration& widget : m_widgets)
        if (widget.kind() == kind) return &widget;
    return nullptr;
}

std::vector<WidgetFamily> WidgetTimelines::families(std::string_view kind) const {
    std::vector<WidgetFamily> result;
    for (const Slot& slot : m_slots)
        if (slot.kind == kind) result.push_back(slot.family);
    return result;
}

// Takes no lock: callers that go on to read the slot's changing state must already hold m_mutex,
// which is not recursive.
WidgetTimelines::Slot* WidgetTimelines::find(std::string_view kind, WidgetFamily family) {
    for (Slot& slot : m_slots)
        if (slot.kind == kind && slot.family == family) return &slot;
    return nullptr;
}

const WidgetTimelines::Slot* WidgetTimelines::find(std::string_view kind, WidgetFamily family) const {
    // The cast is harmless because the other overload only reads, and the result is const again.
    return const_cast<WidgetTimelines*>(this)->find(kind, family);
}

// Never null for a slot of this object, since its kind was copied from a widget in m_widgets and
// that list does not change.
const AnyStaticConfiguration* WidgetTimelines::configurationOf(const Slot& slot) const {
    return widget(slot.kind);
}

// Must be called with m_mutex released: it locks the mutex itself, and the callback may well call
// shown, which locks it too. During a whole-kind reload the change is only noted, and reload tells
// it at the end.
void WidgetTimelines::notify() const {
    {
        std::lock_guard lock(m_mutex);
        if (m_held > 0) {
            m_heldChange = true;
            return;
        }
    }
    if (m_options.changed) m_options.changed();
}

void WidgetTimelines::showPlaceholders(Date) {
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        TimelineProviderContext context;
        {
            std::lock_guard lock(m_mutex);
            // Copied out so that the provider runs without the lock.
            context = m_slots[i].context;
        }
        AnyTimelineEntry placeholder = configurationOf(m_slots[i])->placeholder(context);
        std::lock_guard lock(m_mutex);
        Slot& slot = m_slots[i];
        slot.transient = std::move(placeholder);
        // Going back to placeholder also makes the next load ask for a snapshot again, as long as
        // the slot has no timeline. A slot with timeline entries goes on showing those.
        slot.transientSource = EntrySource::placeholder;
        ++slot.generation;
    }
    notify();
}

bool WidgetTimelines::reload(std::string_view kind, Date now) {
    if (!kind.empty() && !widget(kind)) return false;
    {
        std::lock_guard lock(m_mutex);
        // A count rather than a flag, because reloads may overlap on different threads.
        ++m_held;
    }
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        if (kind.empty() || m_slots[i].kind == kind) load(i, now);
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        // Only the reload that brings the count to zero takes the noted change. With two running,
        // the first to finish goes from 2 to 1, the short circuit leaves m_heldChange set, and the
        // second one tells it.
        changed = --m_held == 0 && std::exchange(m_heldChange, false);
    }
    if (changed && m_options.changed) m_options.changed();
    return true;
}

// Loads a single slot without holding changes back, so a snapshot and a timeline are each told as
// they arrive. False also when the kind exists but has no slot for this family.
bool WidgetTimelines::reload(std::string_view kind, WidgetFamily family, Date now) {
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].kind == kind && m_slots[i].family == family) {
            load(i, now);
            return true;
        }
    return false;
}

void WidgetTimelines::load(std::size_t index, Date now) {
    TimelineProviderContext context;
    bool wantsSnapshot = false;
    std::uint64_t request = 0;
    {
        std::lock_guard lock(m_mutex);
        Slot& slot = m_slots[index];
        context = slot.context;
        wantsSnapshot = !slot.timeline && slot.transientSource != EntrySource::snapshot;
        // Numbers the requests of this slot, so that answers arriving out of order can be told
        // apart below.
        request = ++slot.requested;
    }
    const AnyStaticConfiguration* configuration = configurationOf(m_slots[index]);
    std::vector<std::string> explained;
    const TimelineExplanations::Scope listening([&explained](const std::string& reason) {
        // The snapshot and the timeline request may both give the same reason; it is kept once.
        if (std::find(explained.begin(), explained.end(), reason) == explained.end())
            explained.push_back(reason);
    });
    // Told once the requests are made, whether they answered or not.
    const auto tell = [&] {
        std::vector<std::string> fresh;
        {
            std::lock_guard lock(m_mutex);
            Slot& slot = m_slots[index];
            for (const std::string& reason : explained) {
                // Looks through all slots of the kind, this one's previous load included, which is
                // why slot.explained is replaced only after the loop. If the small family has
                // already explained a reason, the medium family's load with the same reason adds
                // nothing to fresh.
                const bool known = std::any_of(m_slots.begin(), m_slots.end(), [&](const Slot& other) {
                    return other.kind == slot.kind &&
                           std::find(other.explained.begin(), other.explained.end(), reason) !=
                               other.explained.end();
                });
                if (!known) fresh.push_back(reason);
            }
            slot.explained = explained;
        }
        if (m_options.explained)
            for (const std::string& reason : fresh) m_options.explained(m_slots[index].kind, reason);
    };

    // Until the first timeline comes the widget shows the snapshot, the transient
    // entry with real data, in place of the placeholder.
    if (wantsSnapshot)
        configuration->getSnapshot(context, [this, index](AnyTimelineEntry entry) {
            {
                std::lock_guard lock(m_mutex);
                Slot& slot = m_slots[index];
                // The timeline may have been answered first, on another thread; a late snapshot
                // must not bump the generation then.
                if (slot.timeline) return;
                slot.transient = std::move(entry);
                slot.transientSource = EntrySource::snapshot;
                ++slot.generation;
            }
            notify();
        });

    // The callback may run after load has returned, so it captures the index and request by value,
    // and this object has to outlive answers still pending.
    configuration->getTimeline(context, [this, index, request, now](AnyTimeline timeline) {
        {
            std::lock_guard lock(m_mutex);
            Slot& slot = m_slots[index];
            // An answer to an older request that comes after a newer one's is stale.
            if (request < slot.applied) return;
            slot.applied = request;
            // Computed before the timeline is moved from on the next line. A policy of never
            // clears any earlier deadline.
            slot.reloadAt = policyDeadline(timeline, now);
            slot.timeline = std::move(timeline);
            ++slot.generation;
            // Marks the new timeline as not yet looked at, so runDue does not take its first index
            // for a change; the notify below already tells it.
            slot.lastShownIndex = -1;
        }
        notify();
    });
    tell();
}

std::optional<Date> WidgetTimelines::policyDeadline(const AnyTimeline& timeline, Date loadedAt) const {
    std::optional<Date> deadline;
    switch (timeline.policy.kind) {
        case TimelineReloadPolicy::Kind::never:
            return std::nullopt;
        case TimelineReloadPolicy::Kind::atEnd:
            deadline = timeline.entries.empty() ? loadedAt : timeline.entries.back().date;
            break;
        case TimelineReloadPolicy::Kind::after:
            deadline = timeline.policy.date.value_or(loadedAt);
            break;
    }
    // With the default interval of 60 seconds, a timeline loaded at second 0 whose last entry is
    // at second 20 reloads at 60, and one ending at 300 reloads at 300. An empty atEnd timeline,
    // or an after policy without a date, also waits the full interval.
    return std::max(*deadline, loadedAt.addingTimeInterval(m_options.minimumPolicyInterval));
}

// Gives the last entry in list order whose date is not after the given one. With entries at 10, 20
// and 30, time 25 gives 1 and time 5 gives 0. An empty timeline gives 0 as well, so callers check
// for entries before indexing.
int WidgetTimelines::currentIndex(const AnyTimeline& timeline, Date at) {
    int index = 0;
    for (std::size_t i = 0; i < timeline.entries.size(); ++i)
        if (timeline.entries[i].date <= at) index = static_cast<int>(i);
    return index;
}

std::optional<ShownEntry> WidgetTimelines::shown(std::string_view kind, WidgetFamily family, Date at) const {
    std::lock_guard lock(m_mutex);
    const Slot* slot = find(kind, family);
    if (!slot) return std::nullopt;
    // The generation rises with every stored answer and the index with time: "g3e0" becomes "g3e1"
    // when the next entry comes due, and "g4e0" after a new timeline.
    const std::string generation = "g" + std::to_string(slot->generation);
    // A timeline without entries leaves the widget as it was before it came.
    if (slot->timeline && !slot->timeline->entries.empty()) {
        const int index = currentIndex(*slot->timeline, at);
        return ShownEntry{slot->timeline->entries[static_cast<std::size_t>(index)], EntrySource::timeline,
                          generation + "e" + std::to_string(index)};
    }
    if (slot->transient) return ShownEntry{*slot->transient, slot->transientSource, generation};
    return std::nullopt;
}

std::optional<Date> WidgetTimelines::nextEvent(Date now) const {
    std::lock_guard lock(m_mutex);
    std::optional<Date> next;
    const auto consider = [&next](Date date) {
        if (!next || date < *next) next = date;
    };
    for (const Slot& slot : m_slots) {
        // May lie at or before now, which means a reload is already due.
        if (slot.reloadAt) consider(*slot.reloadAt);
        if (!slot.timeline) continue;
        for (const AnyTimelineEntry& entry : slot.timeline->entries)
            if (entry.date > now) {
                consider(entry.date);
                // Stops at the first later entry, which is the nearest one because entries are
                // expected in ascending date order.
                break;
            }
    }
    return next;
}

void WidgetTimelines::runDue(Date now) {
    std::vector<std::size_t> due;
    bool entryChanged = false;
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < m_slots.size(); ++i) {
            Slot& slot = m_slots[i];
            if (slot.reloadAt && *slot.reloadAt <= now) {
                // Cleared before the load, so a second runDue does not ask again while the
                // provider has yet to answer; the answer sets the next deadline.
                slot.reloadAt.reset();
                due.push_back(i);
            }
            if (slot.timeline && !slot.timeline->entries.empty()) {
                const int index = currentIndex(*slot.timeline, now);
                // A first look, with lastShownIndex at -1, only records the index.
                if (slot.lastShownIndex >= 0 && index != slot.lastShownIndex) entryChanged = true;
                slot.lastShownIndex = index;
            }
        }
    }
    if (entryChanged) notify();
    // Loads run after the lock is released, as load locks it again and calls the providers.
    for (std::size_t index : due) load(index, now);
}

nlohmann::json WidgetTimelines::status(Date now) const {
    nlohmann::json widgets = nlohmann::json::array();
    for (const AnyStaticConfiguration& widget : m_widgets) {
        nlohmann::json families = nlohmann::json::array();
        for (WidgetFamily family : this->families(widget.kind())) {
            nlohmann::json slotStatus{{"family", widgetFamilyName(family)}};
            // Called before the lock below is taken, since shown locks the same mutex.
            if (auto entry = shown(widget.kind(), family, now)) {
                slotStatus["source"] = entrySourceName(entry->source);
                slotStatus["entryDate"] = entry->entry.date.iso8601();
                slotStatus["entry"] = entry->entry.debugDump;
            }
            std::lock_guard lock(m_mutex);
            // Never null, as the family came from the slots themselves.
            const Slot* slot = find(widget.kind(), family);
            if (slot->timeline) {
                slotStatus["entries"] = slot->timeline->entries.size();
                slotStatus["policy"] = slot->timeline->policy.description();
            }
            slotStatus["reloadAt"] =
                slot->reloadAt ? nlohmann::json(slot->reloadAt->iso8601()) : nlohmann::json();
            families.push_back(std::move(slotStatus));
        }
        widgets.push_back({{"kind", widget.kind()}, {"families", std::move(families)}});
    }
    return widgets;
}
