#pragma once

#include "platform/foundation/StopSignal.h"
#include "platform/host/SurfaceSource.h"
#include "platform/host/WidgetHost.h"

#include <chrono>
#include <functional>
#include <string>

// How a host tool runs once started: until SIGINT or SIGTERM, or, with once, until an
// app has published what it shows.
struct HostSessionOptions {
    // When set, every surface is written there as a PNG whenever what it shows changes.
    std::string outDirectory;
    std::string filePrefix;
    // Write the surfaces once an app has asked for a reload and runs an activity, then stop.
    bool once = false;
    // How long once waits for the app before it gives up.
    std::chrono::milliseconds wait{20000};
    std::function<void(const std::string&)> log;
};

// Runs the session on the calling thread and returns the exit code: 0 after a stop
// request or a finished once, 1 when once gave up or the surfaces could not be written.
// The surfaces come from source; ownHost is the host this process runs, or null when
// the source is a host of another process (which then has published already, so once
// writes what it shows at once).
//
// It sleeps until something happens: a change of what is shown, a stop signal, the
// next second while a surface written moves with the clock, or once's deadline.
int runHostSession(SurfaceSource& source, WidgetHost* ownHost, const HostSessionOptions& options,
                   StopSignal& stop);
