#pragma once

#include "platform/host/SurfaceAccessibility.h"
#include "platform/host/SurfaceSource.h"
#include "platform/host/WidgetHost.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

// The surfaces of a widget host in this process, as a face sees them. The host's own
// face service answers the faces of other processes from one of these, so a face
// attached over the socket is shown exactly what a face beside the host is.
//
// The host bumps its version for every step of a change (an activity update, then the
// reload the app asks for, then the new timeline); listeners here are told once per
// change of what is shown: when a surface's revision or the connected apps differ
// from what they were last told.
class LocalSurfaces : public SurfaceSource {
public:
    LocalSurfaces(WidgetHost& host, AccessibilityVocabulary vocabulary = {});
    ~LocalSurfaces() override;
    LocalSurfaces(const LocalSurfaces&) = delete;
    LocalSurfaces& operator=(const LocalSurfaces&) = delete;

    WidgetHost& host() { return m_host; }

    std::string describe() const override;
    FaceDevice device() const override;
    std::string widgetKind() const override { return m_host.widgetKind(); }
    std::vector<SurfaceKind> surfaces() const override { return m_host.surfaces(); }
    Date now() const override { return m_host.now(); }
    std::uint64_t version() const override;
    Expected<nlohmann::json> state(Date instant) override;
    Expected<FaceSurface> surface(SurfaceKind kind, Date instant, double scale) override;
    void tap(SurfaceKind kind, Point point, std::function<void(TapOutcome)> done) override;
    ChangeObservers::Subscription subscribe(ChangeObservers::Observer listener) override;

    // What a change is told by: every surface's revision and the apps connected.
    std::string shownSignature() const;

private:
    void hostChanged();
    nlohmann::json surfaceInfo(SurfaceKind kind, const LaidOutSurface& surface, Date instant, Date now);

    WidgetHost& m_host;
    AccessibilityVocabulary m_vocabulary;
    ChangeObservers m_listeners;

    mutable std::mutex m_mutex;
    std::string m_signature;
    std::uint64_t m_version = 1;
    // Pixels at a scale other than the device's (a window's), one per surface and scale,
    // kept while the revision stays and, for a surface that moves, for that instant.
    struct KeptPixels {
        std::string revision;
        bool timerDriven = false;
        Date instant;
        std::shared_ptr<const Data> png;
    };
    std::map<std::pair<SurfaceKind, double>, KeptPixels> m_pixels;
    // Last, so it ends (and no call of the host's is under way) before the rest goes.
    WidgetHost::Subscription m_hostChanges;
};
