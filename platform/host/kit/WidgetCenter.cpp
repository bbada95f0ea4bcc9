/*
 * Sends reload requests to the host and remembers those reported as undelivered. The reply
 * handlers note them under m_mutex, as kinds or as one flag for everything, and
 * takePendingReloads() later turns the notes into messages and clears them.
 */
#include "platform/host/kit/WidgetCenter.h"

#include "platform/host/kit/HostConnection.h"
#include "platform/host/transport/HostProtocol.h"

WidgetCenter& WidgetCenter::shared() {
    // Never deleted, so reply handlers that captured this stay valid even while the process exits.
    static WidgetCenter* center = new WidgetCenter();
    return *center;
}

void WidgetCenter::reloadTimelines(std::string_view ofKind) {
    HostConnection::shared().request(HostProtocol::reloadTimelines(ofKind),
                                     [this, kind = std::string(ofKind)](const Reply& reply) {
                                         if (reply || !reply.error().undelivered()) return;
                                         std::lock_guard lock(m_mutex);
                                         // A pending reload of everything covers this kind already.
                                         if (!m_pendingAll) m_pendingKinds.insert(kind);
                                     });
}

void WidgetCenter::reloadAllTimelines() {
    HostConnection::shared().request(HostProtocol::reloadAllTimelines(), [this](const Reply& reply) {
        if (reply || !reply.error().undelivered()) return;
        std::lock_guard lock(m_mutex);
        m_pendingAll = true;
        m_pendingKinds.clear();
    });
}

std::vector<nlohmann::json> WidgetCenter::takePendingReloads() {
    std::lock_guard lock(m_mutex);
    std::vector<nlohmann::json> messages;
    // The flag and the kinds are never both set, so this gives one reload of everything or one
    // message per kind.
    if (m_pendingAll) messages.push_back(HostProtocol::reloadAllTimelines());
    for (const auto& kind : m_pendingKinds) messages.push_back(HostProtocol::reloadTimelines(kind));
    m_pendingAll = false;
    m_pendingKinds.clear();
    return messages;
}
