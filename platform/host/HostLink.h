#pragma once

#include "platform/host/SurfaceSource.h"
#include "platform/host/transport/TransportClient.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A face's way to a widget host in another process: the host's socket, as a face.
//
// It says hello as a face, subscribes to the host's changes and asks for surfaces as
// they are needed; what the host sends is what the face shows. When the host goes
// away, listeners are told it is unreachable, and the link connects again by itself
// (within a second of the host being back), subscribes again and tells them the
// host is back, so the face shows the surfaces again without being restarted.
class HostLink : public SurfaceSource {
public:
    struct Options {
        std::string socketPath;
        // How the face introduces itself ("preview", "desktop").
        std::string name = "face";
        // How long attach waits for a host to answer.
        std::chrono::milliseconds attachWait{1500};
        // How long a request for a surface may take.
        std::chrono::milliseconds requestTimeout{5000};
        std::function<void(const std::string&)> log;
    };

    // Attaches to the host that answers on the socket; fails when none does within
    // the wait (nothing listens there, or what listens does not answer as a host).
    static Expected<std::unique_ptr<HostLink>> attach(Options options);
    ~HostLink() override;
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

    std::string describe() const override;
    FaceDevice device() const override;
    std::string widgetKind() const override;
    std::vector<SurfaceKind> surfaces() const override;
    Date now() const override { return Date::now(); }
    bool hostReachable() const override;
    std::uint64_t version() const override;
    Expected<nlohmann::json> state(Date instant) override;
    Expected<FaceSurface> surface(SurfaceKind kind, Date instant, double scale) override;
    // One request for them all.
    std::vector<Expected<FaceSurface>> surfacesAt(const std::vector<SurfaceKind>& kinds, Date instant,
                                                  double scale) override;
    void surfacesAt(const std::vector<SurfaceKind>& kinds, Date instant, double scale,
                    SurfacesDone done) override;
    void tap(SurfaceKind kind, Point point, std::function<void(TapOutcome)> done) override;
    ChangeObservers::Subscription subscribe(ChangeObservers::Observer listener) override;

    // Waits until the host answers (again); false when the time ran out first.
    bool waitUntilReachable(std::chrono::milliseconds timeout) const;

private:
    explicit HostLink(Options options);
    void connected();
    void subscribed(const nlohmann::json& reply);
    void lost();
    void onHostNotification(const nlohmann::json& message);
    Error unreachable() const;
    std::vector<Expected<FaceSurface>> drawnSurfaces(const Reply& reply, std::size_t count,
                                                     double scale) const;

    Options m_options;
    std::unique_ptr<TransportClient> m_client;
    ChangeObservers m_listeners;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_reachable = false;
    // The listeners were told the host is reachable.
    bool m_toldReachable = false;
    // Counts every change told, the host's going and coming back too, so it only grows
    // even when a restarted host counts from the start again.
    std::uint64_t m_version = 0;
    FaceDevice m_device;
    std::string m_widgetKind;
    std::vector<SurfaceKind> m_surfaces;
};

// What a tap's reply says, read back; a reply that is an error is a tap not carried out.
TapOutcome tapOutcomeFromReply(const Reply& reply);
