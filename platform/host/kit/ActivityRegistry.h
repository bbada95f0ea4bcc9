#pragma once

#include "platform/foundation/Expected.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One running Live Activity as the app last told the host about it.
struct ActivityRecord {
    std::string activityId;
    std::string attributesType;
    nlohmann::json attributes;
    nlohmann::json contentState;
};

// The app's running Live Activities, in their encoded form, behind Activity<A>.
//
// It keeps the last content state of each, so that a widget host that restarted is
// told about them again with the state they had; and it remembers activities ended
// while the host could not hear it, to end them there once it can. Usable from any
// thread.
class ActivityRegistry {
public:
    // How long request() waits for the host's answer before it counts the activity as
    // started: the host sees it when it next connects, in any case.
    static constexpr std::chrono::milliseconds requestTimeout{2000};
    // Ends remembered for a host that is away; beyond this the oldest is forgotten.
    static constexpr std::size_t maxPendingEnds = 64;

    static ActivityRegistry& shared();

    // Starts an activity and returns its identifier. Fails for a record over the
    // platform's size limit or one JSON cannot carry, and when the host refuses it.
    Expected<std::string> request(std::string attributesType, nlohmann::json attributes,
                                  nlohmann::json contentState);
    Status update(const std::string& activityId, nlohmann::json contentState);
    Status end(const std::string& activityId, std::optional<nlohmann::json> contentState);

    std::optional<ActivityRecord> record(const std::string& activityId) const;
    // The running activities, of one attributes type or (with none named) of all.
    std::vector<ActivityRecord> records(std::string_view attributesType = {}) const;

    // For HostConnection: the messages that bring a newly connected host up to date,
    // the remembered ends first, then every running activity with its last state.
    std::vector<nlohmann::json> takeReplay();

private:
    ActivityRegistry() = default;
    void rememberEnd(const std::string& activityId);

    mutable std::mutex m_mutex;
    std::map<std::string, ActivityRecord> m_running;
    std::vector<std::string> m_pendingEnds;
};
