/*
 * Keeps the running activities and the ends the host has not heard, both under one mutex, and
 * passes changes on through HostConnection. A change is first checked for whether it can be
 * encoded, then recorded under the lock, and sent only after the lock is released. When a
 * connection comes up, HostConnection calls takeReplay(), which turns what is recorded into
 * messages, so changes made while the host was away still reach it.
 */
#include "platform/host/kit/ActivityRegistry.h"

#include "platform/activitykit/ActivityCoder.h"
#include "platform/host/kit/HostConnection.h"
#include "platform/host/transport/HostProtocol.h"

#include <cstdio>
#include <random>

namespace {

// A random identifier in the familiar 8-4-4-4-12 form.
std::string makeActivityId() {
    // The generator is shared by every calling thread and is not thread-safe by itself, so both
    // halves are drawn under this lock.
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::uint64_t high, low;
    {
        std::lock_guard lock(mutex);
        high = generator();
        low = generator();
    }
    // The text takes 32 digits, 4 dashes and the closing null: 37 characters.
    char text[40];
    // The high half gives the first three groups and the low half the last two: a high half of
    // 0x0123456789ABCDEF prints as 01234567-89AB-CDEF.
    std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX",
                  static_cast<unsigned long long>(high >> 32),
                  static_cast<unsigned long long>((high >> 16) & 0xFFFF),
                  static_cast<unsigned long long>(high & 0xFFFF), static_cast<unsigned long long>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

// Encodes the record only to learn whether it can be sent; the bytes are dropped and just the
// error is kept.
Status checkRecord(const nlohmann::json& record, std::string_view what) {
    auto encoded = ActivityCoder::encodedData(record);
    if (!encoded)
        return Error{"the activity's " + std::string(what) + " cannot be sent: " + encoded.error().message};
    return success();
}

}  // namespace

ActivityRegistry& ActivityRegistry::shared() {
    // Never destroyed, so the reply handler in end(), which holds this pointer, cannot outlive it.
    static ActivityRegistry* registry = new ActivityRegistry();
    return *registry;
}

Expected<std::string> ActivityRegistry::request(std::string attributesType, nlohmann::json attributes,
                                                nlohmann::json contentState) {
    // Both records are checked before anything is stored, so a failure here leaves no trace.
    if (auto checked = checkRecord(attributes, "attributes"); !checked) return checked.error();
    if (auto checked = checkRecord(contentState, "content state"); !checked) return checked.error();

    const std::string activityId = makeActivityId();
    // Built before the records are moved into the map below.
    auto message = HostProtocol::requestActivity(activityId, attributesType, attributes, contentState);
    {
        // Recorded before it is sent, so that a connection made in between replays it.
        std::lock_guard lock(m_mutex);
        // Checked here too, so that an app without a host learns of the limit at once and
        // never keeps an activity the host will refuse when it connects.
        if (m_running.size() >= HostProtocol::maxRunningActivitiesPerApp)
            return Error{"too many Live Activities: this app already runs " +
                         std::to_string(HostProtocol::maxRunningActivitiesPerApp) +
                         ", the most an app may; end one first"};
        m_running.emplace(activityId, ActivityRecord{activityId, std::move(attributesType),
                                                     std::move(attributes), std::move(contentState)});
    }
    auto& connection = HostConnection::shared();
    // Without a connection the activity already counts as started; takeReplay() announces it
    // later.
    if (!connection.isConnected()) return activityId;
    auto reply = connection.requestAndWait(std::move(message), requestTimeout);
    // Only an answer from the host takes the activity back. After a timeout or a lost connection
    // the record stays and the identifier is returned as for a success.
    if (!reply && reply.error().isPeerAnswer()) {
        std::lock_guard lock(m_mutex);
        m_running.erase(activityId);
        return Error{"the widget host refused the activity: " + reply.error().message};
    }
    return activityId;
}

Status ActivityRegistry::update(const std::string& activityId, nlohmann::json contentState) {
    if (auto checked = checkRecord(contentState, "content state"); !checked) return checked;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_running.find(activityId);
        // An ended or unknown activity is refused, so a late update cannot bring it back.
        if (found == m_running.end()) return Error{"no running activity " + activityId};
        found->second.contentState = contentState;
    }
    // A lost update needs no retry: the next connection replays the state just kept.
    HostConnection::shared().send(HostProtocol::updateActivity(activityId, contentState));
    return success();
}

Status ActivityRegistry::end(const std::string& activityId, std::optional<nlohmann::json> contentState) {
    if (contentState)
        if (auto checked = checkRecord(*contentState, "content state"); !checked) return checked;
    {
        std::lock_guard lock(m_mutex);
        // Erased before the message goes out, so a replay no longer starts it again. A second end
        // of the same activity fails here.
        if (!m_running.erase(activityId)) return Error{"no running activity " + activityId};
    }
    // The lock must be free by now: without a client, HostConnection runs the handler at once on
    // this thread, and rememberEnd() takes the same mutex. The result does not wait for the host.
    HostConnection::shared().request(HostProtocol::endActivity(activityId, contentState),
                                     [this, activityId](const Reply& reply) {
                                         // An end that was delivered but refused is not repeated.
                                         // Only the identifier is remembered, so a replayed end
                                         // carries no final state.
                                         if (!reply && reply.error().undelivered()) rememberEnd(activityId);
                                     });
    return success();
}

void ActivityRegistry::rememberEnd(const std::string& activityId) {
    std::lock_guard lock(m_mutex);
    // The front is the oldest: with 64 ends held, the 65th pushes out the first.
    if (m_pendingEnds.size() >= maxPendingEnds) m_pendingEnds.erase(m_pendingEnds.begin());
    m_pendingEnds.push_back(activityId);
}

std::optional<ActivityRecord> ActivityRegistry::record(const std::string& activityId) const {
    std::lock_guard lock(m_mutex);
    auto found = m_running.find(activityId);
    if (found == m_running.end()) return std::nullopt;
    // Returned as a copy, which stays valid when another thread ends the activity.
    return found->second;
}

std::vector<ActivityRecord> ActivityRegistry::records(std::string_view attributesType) const {
    std::lock_guard lock(m_mutex);
    std::vector<ActivityRecord> result;
    // The order is that of the identifiers, not of the starts.
    for (const auto& [id, record] : m_running)
        if (attributesType.empty() || record.attributesType == attributesType) result.push_back(record);
    return result;
}

std::vector<nlohmann::json> ActivityRegistry::takeReplay() {
    std::lock_guard lock(m_mutex);
    std::vector<nlohmann::json> messages;
    for (const auto& id : m_pendingEnds) messages.push_back(HostProtocol::endActivity(id));
    // The ends are handed over once, while the running activities stay recorded for the next
    // connection too.
    m_pendingEnds.clear();
    for (const auto& [id, record] : m_running)
        messages.push_back(
            HostProtocol::requestActivity(id, record.attributesType, record.attributes, record.contentState));
    return messages;
}
