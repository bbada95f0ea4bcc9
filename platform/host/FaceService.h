#pragma once

#include "platform/host/LocalSurfaces.h"
#include "platform/host/WidgetHost.h"
#include "platform/host/transport/Responder.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

// The host's side of its faces in other processes (HostLink is theirs):
//
//   subscribe               -> {"device", "widgetKind", "surfaces", "version"}; from then on
//                              the host notifies {"type": "changed", "version"} once per
//                              change of what is shown, until the connection closes
//   state {"at"}            -> every surface at that instant, in words (LocalSurfaces::state)
//   surface {"surface", "at", "scale"}
//                           -> {"surface": its info, "scale", "png": base64}
//   surfaces {"surfaces": [names], "at", "scale"}
//                           -> {"surfaces": [what surface answers for each, in the order
//                              asked, but its "png", or {"name", "error"} for one that
//                              shows nothing], "pngs": the base64 PNGs in that order,
//                              separated by commas}
//
// Instants are seconds since 1970. What is drawn runs on a thread of its own, never on
// the transport's, and each picture is drawn once per revision and instant whoever asks.
//
// It takes these requests of the host from its start; the host must outlive it.
class FaceService {
public:
    FaceService(WidgetHost& host, AccessibilityVocabulary vocabulary);
    ~FaceService();
    FaceService(const FaceService&) = delete;
    FaceService& operator=(const FaceService&) = delete;

    // The same surfaces, for a face in this process.
    LocalSurfaces& surfaces() { return m_core->surfaces; }

    // The connections subscribed to changes; a face's subscription ends with its
    // connection.
    std::size_t subscriberCount() const;
    // The requests for surfaces (state, surface, surfaces) answered so far: what the
    // faces cost the host.
    std::size_t requestsAnswered() const { return m_core->answered.load(); }

    // Answers nothing more; requests waiting are told the host stops. Also done by the
    // destructor.
    void stop();

private:
    // What the host's request handlers reach, kept alive by a call under way.
    struct Core {
        Core(WidgetHost& host, AccessibilityVocabulary vocabulary)
            : host(host), surfaces(host, std::move(vocabulary)) {}
        WidgetHost& host;
        LocalSurfaces surfaces;
        std::mutex mutex;
        std::set<ConnectionId> subscribers;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
        std::atomic<std::size_t> answered{0};

        void subscribe(const WidgetHost::HostRequest& request);
        void forget(ConnectionId connection);
        void queue(const WidgetHost::HostRequest& request);
        void serve(const nlohmann::json& message, const Responder& responder);
        Expected<nlohmann::json> drawn(SurfaceKind kind, Date instant, double scale);
        nlohmann::json batch(const std::vector<SurfaceKind>& kinds, Date instant, double scale);
        void tell(std::uint64_t version);
        void work();
    };
    std::shared_ptr<Core> m_core;
    ChangeObservers::Subscription m_changes;
    WidgetHost::Subscription m_closedConnections;
    std::thread m_worker;
};
