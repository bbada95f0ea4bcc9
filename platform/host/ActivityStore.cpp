/*
 * Keeps the activities in one list behind one mutex and turns their JSON records into views
 * through the extension's configurations. Starting or updating an activity makes the new views
 * first and touches the stored entry only once that has succeeded. Ending one goes through even if
 * its final state is refused. Two counters order the entries: one numbers starts, the other
 * numbers changes, and both decide which activity is current. Readers get copies, so they can go
 * on using them after the lock is released.
 */
#include "platform/host/ActivityStore.h"

#include "platform/activitykit/ActivityCoder.h"

#include <algorithm>

namespace {

// The platform's check of a record's size comes before any decoding: the compact
// text of either record may not exceed the coder's limit.
Status checkRecord(const nlohmann::json& record, const char* what) {
    if (!record.is_object()) return Error{std::string("the activity's ") + what + " is not a JSON object"};
    // The encoding is made only to learn whether the coder accepts the record; the text itself is
    // dropped.
    if (Expected<std::string> encoded = ActivityCoder::encodedData(record); !encoded)
        return Error{std::string("the activity's ") + what + " is refused: " + encoded.error().message};
    return success();
}

}  // namespace

ActivityStore::ActivityStore(std::vector<AnyActivityConfiguration> configurations)
    : m_configurations(std::move(configurations)) {}

// The first configuration with a matching type name wins. The pointer leads into m_configurations,
// which is filled at construction and not changed afterwards.
const AnyActivityConfiguration* ActivityStore::configuration(const std::string& attributesType) const {
    for (const AnyActivityConfiguration& configuration : m_configurations)
        if (configuration.attributesTypeName() == attributesType) return &configuration;
    return nullptr;
}

// Makes the views without storing anything, so a caller can drop out on an error with its activity
// untouched. The type is looked up first, then both records are checked, and only then does the
// extension get to decode them.
Expected<ActivityPresentation> ActivityStore::present(const std::string& attributesType,
                                                      const nlohmann::json& attributes,
                                                      const nlohmann::json& contentState) const {
    const AnyActivityConfiguration* presenter = configuration(attributesType);
    if (!presenter)
        return Error{"the extension has no Live Activity for attributes of type " + attributesType};
    if (Status checked = checkRecord(attributes, "attributes"); !checked) return checked.error();
    if (Status checked = checkRecord(contentState, "content state"); !checked) return checked.error();
    return presenter->present(attributes, contentState);
}

// Call it with m_mutex held. The pointer leads into m_activities, so adding or erasing an entry
// may leave it dangling.
HostedActivity* ActivityStore::find(const std::string& activityId) {
    for (HostedActivity& activity : m_activities)
        if (activity.activityId == activityId) return &activity;
    return nullptr;
}

Status ActivityStore::request(const std::string& activityId, const std::string& attributesType,
                              const nlohmann::json& attributes, const nlohmann::json& contentState,
                              const ActivityOwner& owner) {
    if (activityId.empty()) return Error{"the activity has no identifier"};
    std::lock_guard lock(m_mutex);
    // This comes before the limits and before any change, so a refused record neither adds an
    // entry nor alters an existing one.
    Expected<ActivityPresentation> presentation = present(attributesType, attributes, contentState);
    if (!presentation) return presentation.error();
    HostedActivity* activity = find(activityId);
    // Restarting an ended activity counts as a start, since ended ones are not part of the running
    // totals. A repeated request for a running one passes even when the host is full.
    if (!activity || !activity->active) {
        // Replacing the records of a running activity adds none; anything else starts one.
        std::size_t running = 0;
        std::size_t runningForApp = 0;
        for (const HostedActivity& other : m_activities) {
            if (!other.active) continue;
            ++running;
            if (other.owner.appName == owner.appName) ++runningForApp;
        }
        // The new activity isn't counted yet, hence ">=": with 64 running in all, one more is
        // refused. The app's own limit is tested first, so an app that has reached both is told
        // about its own.
        if (runningForApp >= maxRunningPerApp)
            return Error{"too many Live Activities: " + (owner.appName.empty() ? "this app" : owner.appName) +
                         " already runs " + std::to_string(maxRunningPerApp) +
                         ", the most an app may; end one first"};
        if (running >= maxRunning)
            return Error{"too many Live Activities: " + std::to_string(maxRunning) +
                         " are running, the most the host holds; end one first"};
    }
    if (!activity) {
        // Growing the list may move its entries, so the pointer is taken from the list again after
        // the insertion.
        m_activities.push_back(HostedActivity{});
        activity = &m_activities.back();
        activity->activityId = activityId;
        activity->startOrder = m_nextStart++;
    } else if (!activity->active) {
        // An ended activity that is requested again runs anew, in front.
        activity->startOrder = m_nextStart++;
    }
    // A running activity reaches this point with its old startOrder, so a request that arrives
    // twice does not bring it in front of one started later.
    activity->attributesType = attributesType;
    activity->attributes = attributes;
    activity->contentState = contentState;
    activity->presentation = std::move(*presentation);
    activity->active = true;
    activity->owner = owner;
    // A repeated request gets a new revision even when its records are the same as before.
    activity->revision = m_nextRevision++;
    return success();
}

Status ActivityStore::update(const std::string& activityId, const nlohmann::json& contentState,
                             bool* changed) {
    // Set before anything can fail, so a refused update reports no change as well.
    if (changed) *changed = false;
    std::lock_guard lock(m_mutex);
    HostedActivity* activity = find(activityId);
    if (!activity) return Error{"no activity " + activityId};
    if (!activity->active) return Error{"the activity " + activityId + " has ended"};
    // The stored type and attributes are used again, since an update brings only a new content
    // state.
    Expected<ActivityPresentation> presentation =
        present(activity->attributesType, activity->attributes, contentState);
    if (!presentation) return presentation.error();
    // An equal state leaves the views and the revision alone.
    if (contentState == activity->contentState) return success();
    activity->contentState = contentState;
    activity->presentation = std::move(*presentation);
    activity->revision = m_nextRevision++;
    if (changed) *changed = true;
    return success();
}

// Ending an activity that has already ended succeeds and ignores the state given. Its revision
// stays too, so a repeated call doesn't make it look more recently ended.
Status ActivityStore::end(const std::string& activityId, const std::optional<nlohmann::json>& contentState) {
    std::lock_guard lock(m_mutex);
    HostedActivity* activity = find(activityId);
    if (!activity) return Error{"no activity " + activityId};
    Status outcome = success();
    if (contentState && activity->active) {
        Expected<ActivityPresentation> presentation =
            present(activity->attributesType, activity->attributes, *contentState);
        if (presentation) {
            activity->contentState = *contentState;
            activity->presentation = std::move(*presentation);
        } else {
            // The error is kept for the return value rather than returned here, because the
            // activity still has to be ended below.
            outcome =
                Error{"the activity ended, but its final state was refused: " + presentation.error().message};
        }
    }
    if (activity->active) {
        activity->active = false;
        activity->revision = m_nextRevision++;
    }
    // May erase entries, so the activity pointer must not be used from here on. The activity just
    // ended has the highest revision and is kept.
    trimEnded();
    return outcome;
}

std::size_t ActivityStore::endStale(const std::string& appName, const std::string& currentInstance) {
    std::lock_guard lock(m_mutex);
    std::size_t ended = 0;
    for (HostedActivity& activity : m_activities)
        if (activity.active && activity.owner.appName == appName &&
            activity.owner.instance != currentInstance) {
            activity.active = false;
            activity.revision = m_nextRevision++;
            ++ended;
        }
    // Trimming waits until the loop is done, because erasing from the list would upset the
    // iteration.
    trimEnded();
    return ended;
}

// Call it with m_mutex held. Ended activities are ranked by revision, and those below the lowest
// one kept are erased. With ten ended at revisions 3 to 12, the eighth newest is 5, so 3 and 4 go.
// Revisions are handed out once, so no tie can leave more than the maximum.
void ActivityStore::trimEnded() {
    std::vector<const HostedActivity*> ended;
    for (const HostedActivity& activity : m_activities)
        if (!activity.active) ended.push_back(&activity);
    if (ended.size() <= maxEndedActivities) return;
    std::sort(ended.begin(), ended.end(),
              [](const HostedActivity* a, const HostedActivity* b) { return a->revision > b->revision; });
    // Copied out before the erasure, which moves the entries that the pointers in the sorted list
    // lead to.
    const std::uint64_t oldestKept = ended[maxEndedActivities - 1]->revision;
    std::erase_if(m_activities, [oldestKept](const HostedActivity& activity) {
        return !activity.active && activity.revision < oldestKept;
    });
}

// One pass that keeps the best entry so far. With running activities started 2nd and 5th and an
// ended one at revision 90, the 5th is chosen: revisions matter only when nothing is running.
std::optional<HostedActivity> ActivityStore::current() const {
    std::lock_guard lock(m_mutex);
    const HostedActivity* best = nullptr;
    for (const HostedActivity& activity : m_activities) {
        if (!best) {
            best = &activity;
            continue;
        }
        // Running ones come first; among them the latest started, among ended ones
        // the one that changed last.
        if (activity.active != best->active) {
            if (activity.active) best = &activity;
        } else if (activity.active ? activity.startOrder > best->startOrder
                                   : activity.revision > best->revision) {
            best = &activity;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<HostedActivity> ActivityStore::activity(const std::string& activityId) const {
    std::lock_guard lock(m_mutex);
    for (const HostedActivity& activity : m_activities)
        if (activity.activityId == activityId) return activity;
    return std::nullopt;
}

std::vector<HostedActivity> ActivityStore::activities() const {
    std::lock_guard lock(m_mutex);
    return m_activities;
}

bool ActivityStore::hasActive() const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_activities.begin(), m_activities.end(),
                       [](const HostedActivity& activity) { return activity.active; });
}

nlohmann::json ActivityStore::status() const {
    nlohmann::json list = nlohmann::json::array();
    // The lock is taken inside activities() and is free again while the JSON is built. Holding it
    // here as well would lock the same non-recursive mutex twice.
    for (const HostedActivity& activity : activities())
        list.push_back({{"activityId", activity.activityId},
                        {"attributesType", activity.attributesType},
                        {"attributes", activity.attributes},
                        {"contentState", activity.contentState},
                        {"active", activity.active},
                        {"app", activity.owner.appName}});
    return list;
}
