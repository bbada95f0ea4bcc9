#include "platform/host/HostSession.h"

#include "platform/host/SurfaceSnapshots.h"

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace {

// What wakes the session: a change told by the source, or the stop request. Shared, as
// the stop request keeps its action for the program's life.
struct Wake {
    std::mutex mutex;
    std::condition_variable changed;
    bool pending = false;
    bool stop = false;
};

}  // namespace

int runHostSession(SurfaceSource& source, WidgetHost* ownHost, const HostSessionOptions& options,
                   StopSignal& stop) {
    const auto say = [&](const std::string& line) {
        if (options.log) options.log(line);
    };
    auto wake = std::make_shared<Wake>();
    stop.onStop([wake] {
        {
            std::lock_guard lock(wake->mutex);
            wake->stop = true;
        }
        wake->changed.notify_all();
    });
    ChangeObservers::Subscription changes = source.subscribe([wake](std::uint64_t) {
        {
            std::lock_guard lock(wake->mutex);
            wake->pending = true;
        }
        wake->changed.notify_all();
    });

    WrittenRevisions revisions;
    const auto write = [&]() -> bool {
        Expected<std::vector<std::string>> written =
            writeSurfacePNGs(source, options.outDirectory, source.now(), options.filePrefix, &revisions);
        if (!written) {
            say(written.error().message);
            return false;
        }
        return true;
    };
    const auto published = [&] {
        if (!ownHost) return source.hostReachable();
        return ownHost->appReloadCount() > 0 && ownHost->activities().hasActive();
    };

    const auto deadline = std::chrono::steady_clock::now() + options.wait;
    std::int64_t writtenSecond = 0;
    bool hostGone = false;
    bool changed = true;
    for (;;) {
        if (options.once) {
            if (published()) {
                if (ownHost) ownHost->waitUntilIdle();
                if (!write()) return 1;
                say("wrote the surfaces to " + options.outDirectory);
                return 0;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                say("no app published a widget state and a Live Activity within " +
                    std::to_string(options.wait.count() / 1000) + " s");
                if (!options.outDirectory.empty()) write();
                return 1;
            }
        } else if (!options.outDirectory.empty()) {
            if (!source.hostReachable()) {
                if (!hostGone)
                    say("the widget host went away; the pictures stay as they are until it is back");
                hostGone = true;
            } else {
                // A surface that moves with the clock (a countdown, a progress bar) is
                // written again each second even when nothing else changes.
                const std::int64_t second = std::int64_t(std::floor(source.now().timeIntervalSince1970()));
                if (hostGone) say("the widget host is back");
                if (changed || hostGone || (revisions.movesWithClock && second != writtenSecond))
                    if (write()) writtenSecond = second;
                hostGone = false;
            }
        }

        // Asleep until something happens: a change, the stop, once's deadline, or, while
        // a surface written moves, just past the next whole second (when a countdown's
        // text changes).
        std::unique_lock lock(wake->mutex);
        const auto woken = [&] { return wake->stop || wake->pending; };
        if (options.once) {
            wake->changed.wait_until(lock, deadline, woken);
        } else if (!options.outDirectory.empty() && revisions.movesWithClock && !hostGone) {
            const double now = source.now().timeIntervalSince1970();
            const auto untilNextSecond = std::chrono::milliseconds(
                static_cast<long>(std::ceil((std::floor(now) + 1 - now) * 1000)) + 1);
            wake->changed.wait_for(lock, untilNextSecond, woken);
        } else {
            wake->changed.wait(lock, woken);
        }
        if (wake->stop) return 0;
        changed = std::exchange(wake->pending, false);
    }
}
