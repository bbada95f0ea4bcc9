#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Expected.h"
#include "platform/host/SurfaceSource.h"

#include <map>
#include <string>
#include <vector>

// What was last written, so a session that writes again and again draws only what
// changed: each surface's revision, and whether one of them moves with the clock, and so
// is behind once the clock has moved on.
struct WrittenRevisions {
    std::map<SurfaceKind, std::string> revisions;
    bool movesWithClock = false;
};

// Writes a PNG of every surface the host shows (in this process or another), as it looks at the instant, into
// a folder (made when missing): "<prefix><short name>.png", such as "medium.png" or "dark-lockScreen.png". A
// surface that shows nothing is skipped. Given the revisions written before, a surface whose revision is
// unchanged and that does not move with the clock is skipped too, since its picture would be the same.
// Pictures come from the host's kept PNGs, drawn once whoever asks. Returns the paths written.
//
// Only the folder's own files are written: each picture goes to a new temporary in the
// folder and is renamed into place, never opened through a link. A folder that is not
// the user's, or that others may write without the sticky bit, is refused
// (checkOutFolder says so before a session starts).
Status checkOutFolder(const std::string& folder);
Expected<std::vector<std::string>> writeSurfacePNGs(SurfaceSource& source, const std::string& folder,
                                                    Date instant, const std::string& prefix = {},
                                                    WrittenRevisions* written = nullptr);
