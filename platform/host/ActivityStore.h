#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Expected.h"
#include "platform/host/transport/HostProtocol.h"
#include "platform/widgetkit/WidgetConfiguration.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The app that started an activity: its name and the run it was started in.
struct ActivityOwner {
    std::string appName;
    std::string instance;
    bool operator==(const ActivityOwner&) const = default;
};

// One Live Activity as the host holds it: the records as they came, and the views the
// extension made of the last state that decoded.
struct HostedActivity {
    std::string activityId;
    std::string attributesType;
    nlohmann::json attributes;
    nlohmann::json contentState;
    ActivityPresentation presentation{View(), DynamicIsland({}, {}, {}, {})};
    bool active = true;
    ActivityOwner owner;
    // Bumps with every change that shows; the views stay as they are between bumps
    // (but for what moves with the clock).
    std::uint64_t revision = 0;
    // When it was started, in the host's own order: the latest one is shown.
    std::uint64_t startOrder = 0;
};

// The Live Activities the apps started, presented through the extension's activity
// configurations.
//
// Both records are checked as the platform checks them before any view is made:
// an encoding over the record limit is refused, then the extension's configuration
// decodes them strictly. A refused update leaves the activity as it was, its last
// good state still on screen. Thread-safe; presenting runs the extension's builders
// under the store's lock, which they are quick enough for.
class ActivityStore {
public:
    // Ended activities kept for the lock screen and the status, newest first.
    static constexpr std::size_t maxEndedActivities = 8;
    // Running activities an app may have at once, and all apps together: a request
    // past either is refused, so what the host holds stays small however it is asked.
    static constexpr std::size_t maxRunningPerApp = HostProtocol::maxRunningActivitiesPerApp;
    static constexpr std::size_t maxRunning = 64;

    explicit ActivityStore(std::vector<AnyActivityConfiguration> configurations);

    // Starts an activity, or replaces the records of the one with this identifier
    // (a request may arrive twice, after a reconnection).
    Status request(const std::string& activityId, const std::string& attributesType,
                   const nlohmann::json& attributes, const nlohmann::json& contentState,
                   const ActivityOwner& owner);
    // False in `changed` when the state equals the one shown: nothing to redraw.
    Status update(const std::string& activityId, const nlohmann::json& contentState, bool* changed = nullptr);
    // Ends the activity, with its final state when one is given. A final state that
    // is refused ends the activity all the same, as it last stood, and is reported.
    Status end(const std::string& activityId, const std::optional<nlohmann::json>& contentState);
    // Ends the running activities an app started in runs other than the given one:
    // they belong to a run that is over. Returns how many.
    std::size_t endStale(const std::string& appName, const std::string& currentInstance);

    // The activity on screen: the latest started of those running, else the one that
    // ended last (the lock screen keeps an ended activity until another starts).
    std::optional<HostedActivity> current() const;
    std::optional<HostedActivity> activity(const std::string& activityId) const;
    std::vector<HostedActivity> activities() const;
    bool hasActive() const;

    nlohmann::json status() const;

private:
    const AnyActivityConfiguration* configuration(const std::string& attributesType) const;
    Expected<ActivityPresentation> present(const std::string& attributesType,
                                           const nlohmann::json& attributes,
                                           const nlohmann::json& contentState) const;
    HostedActivity* find(const std::string& activityId);
    void trimEnded();

    std::vector<AnyActivityConfiguration> m_configurations;
    mutable std::mutex m_mutex;
    std::vector<HostedActivity> m_activities;
    std::uint64_t m_nextRevision = 1;
    std::uint64_t m_nextStart = 1;
};
