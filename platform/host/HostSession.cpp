#include "platform/host/HostSession.h"

#include "platform/host/SurfaceSnapshots.h"

#include <cmath>
#include <cstdint>

namespace {

// The pause between looks at the host: short enough that out/ follows a tap at once,
// long enough that a burst of changes (a reload and an activity update) is written once.
constexpr auto lookInterval = std::chrono::milliseconds(200);

}  // namespace

int runHostSession(WidgetHost& host, const HostSessionOptions& options, const StopSignal& stop) {
    const auto say = [&](const std::string& line) {
        if (options.log) options.log(line);
    };
    WrittenRevisions revisions;
    const auto write = [&]() -> bool {
        Expected<std::vector<std::string>> written =
            writeSurfacePNGs(host, options.outDirectory, host.now(), options.filePrefix, &revisions);
        if (!written) {
            say(written.error().message);
            return false;
        }
        return true;
    };

    const auto started = std::chrono::steady_clock::now();
    std::uint64_t writtenVersion = 0;
    std::int64_t writtenSecond = 0;
    std::uint64_t seenVersion = host.version();
    for (;;) {
        if (stop.waitFor(lookInterval)) return 0;
        const std::uint64_t version = host.version();
        const bool settled = version == seenVersion;
        seenVersion = version;

        if (options.once) {
            const bool published = host.appReloadCount() > 0 && host.activities().hasActive();
            if (published && settled) {
                host.waitUntilIdle();
                if (!write()) return 1;
                say("wrote the surfaces to " + options.outDirectory);
                return 0;
            }
            if (std::chrono::steady_clock::now() - started > options.wait) {
                say("no app published a widget state and a Live Activity within " +
                    std::to_string(options.wait.count() / 1000) + " s");
                if (!options.outDirectory.empty()) write();
                return 1;
            }
            continue;
        }
        if (options.outDirectory.empty() || !settled) continue;
        // A surface that moves with the clock (a countdown, a progress bar) is drawn
        // again each second even when nothing else changes.
        const std::int64_t second = std::int64_t(std::floor(host.now().timeIntervalSince1970()));
        if (version != writtenVersion || (revisions.movesWithClock && second != writtenSecond)) {
            if (write()) writtenVersion = version, writtenSecond = second;
        }
    }
}
