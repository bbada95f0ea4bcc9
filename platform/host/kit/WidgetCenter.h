#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Asks the widget host to build new timelines, after the app changed what its
// widgets read. A reload that could not be delivered is kept and sent once the
// connection is made again, so none is lost to a host that was restarting. Usable
// from any thread.
class WidgetCenter {
public:
    static WidgetCenter& shared();

    void reloadTimelines(std::string_view ofKind);
    void reloadAllTimelines();

    // For HostConnection: the reloads kept while it was away, as messages, once.
    std::vector<nlohmann::json> takePendingReloads();

private:
    WidgetCenter() = default;

    std::mutex m_mutex;
    std::set<std::string> m_pendingKinds;
    bool m_pendingAll = false;
};
