#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Expected.h"
#include "platform/host/WidgetHost.h"

#include <string>
#include <vector>

// Writes a PNG of every surface the host shows, as it looks at the instant, into a
// folder (made when missing): "<prefix><short name>.png", such as "medium.png" or
// "dark-lockScreen.png". A surface that shows nothing is skipped. Returns the paths
// written.
Expected<std::vector<std::string>> writeSurfacePNGs(const WidgetHost& host, const std::string& folder,
                                                    Date instant, const std::string& prefix = {});
