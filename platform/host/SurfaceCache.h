#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/host/DeviceProfile.h"
#include "platform/host/Surface.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The last look at each surface: its layout and, once drawn, its PNG, kept under the
// surface's revision and the instant it was laid out for. A look finds it while it
// still shows what the surface shows then: a surface that moves with the clock only at
// that very instant, one that does not at every later instant of the same revision (an
// earlier instant may still have had a countdown running).
//
// Taps, the preview's state, the window and the out folder all look; each surface is
// laid out once and drawn once per change. Thread-safe: looks come from any thread.
class SurfaceCache {
public:
    struct Kept {
        std::shared_ptr<const LaidOutSurface> surface;
        std::shared_ptr<const Data> png;  // none until the surface is drawn
    };

    std::optional<Kept> find(SurfaceKind kind, const std::string& revision, Date instant) const;
    // A fresh layout; it replaces what was kept of the surface, its picture included.
    void keep(SurfaceKind kind, const std::string& revision, Date instant,
              std::shared_ptr<const LaidOutSurface> surface);
    // The picture of a kept layout; dropped when that layout was replaced meanwhile.
    void keepPicture(SurfaceKind kind, const std::shared_ptr<const LaidOutSurface>& surface,
                     std::shared_ptr<const Data> png);

private:
    struct Entry {
        std::string revision;
        Date instant;
        bool movesWithClock = false;
        Kept kept;
    };
    mutable std::mutex m_mutex;
    std::map<SurfaceKind, Entry> m_entries;
};
