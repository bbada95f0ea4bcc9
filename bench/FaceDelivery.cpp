// How soon a face shows a change of the widget host: from the host's own change (a
// reload that put a new entry on every family) to the face holding the new picture of
// the medium widget. Measured for a face beside the host (in its process) and for one
// attached over the socket, as `tovana desktop` and `tovana preview` attach to the
// user's service, and for the out folder's picture written.
//
//   face_delivery            a table
//   face_delivery --json     {"besideMs", "attachedMs", "attachedWorstMs", "outMs", "notificationsPerChange"}

#include "bench/BenchHost.h"
#include "platform/foundation/StopSignal.h"
#include "platform/host/FaceService.h"
#include "platform/host/HostLink.h"
#include "platform/host/HostSession.h"
#include "platform/host/WidgetHost.h"
#include "shared/WidgetShared.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = BenchClock;
constexpr int rounds = 60;

void writeState(const std::string& container, int round) {
    const nlohmann::json state{{"id", "ep-" + std::to_string(round)},
                               {"title", "第 " + std::to_string(round) + " 集"},
                               {"podcast", "测速"},
                               {"time", "01:00 / 10:00"},
                               {"percent", round % 100},
                               {"hasProgress", true},
                               {"playing", true},
                               {"live", false},
                               {"empty", false},
                               {"dark", false},
                               {"art", ""}};
    std::ofstream(container + "/widget_state.json") << state.dump();
}

// A face's side: told of a change, it asks for the medium widget's picture at once, on
// a thread of its own (a listener must not ask), and notes when the picture came.
struct Face {
    SurfaceSource& source;
    std::mutex mutex;
    std::condition_variable wake;
    std::uint64_t told = 0;
    std::atomic<int> notifications{0};
    bool stopping = false;
    std::string revision;
    Clock::time_point shownAt;
    std::thread worker;
    ChangeObservers::Subscription subscription;

    explicit Face(SurfaceSource& from) : source(from) {
        subscription = source.subscribe([this](std::uint64_t version) {
            ++notifications;
            {
                std::lock_guard lock(mutex);
                told = version;
            }
            wake.notify_all();
        });
        worker = std::thread([this] {
            std::uint64_t seen = 0;
            std::unique_lock lock(mutex);
            while (!stopping) {
                wake.wait(lock, [&] { return stopping || told != seen; });
                if (stopping) break;
                seen = told;
                lock.unlock();
                Expected<FaceSurface> surface = source.surface(SurfaceKind::systemMedium, source.now(), 0);
                lock.lock();
                if (surface) {
                    revision = surface->revision;
                    shownAt = Clock::now();
                    wake.notify_all();
                }
            }
        });
    }
    ~Face() {
        subscription.reset();
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        worker.join();
    }
    // Waits until the face shows another revision than `before`; when it came.
    std::optional<Clock::time_point> waitForOtherThan(const std::string& before) {
        std::unique_lock lock(mutex);
        if (!wake.wait_for(lock, std::chrono::seconds(5),
                           [&] { return !revision.empty() && revision != before; }))
            return std::nullopt;
        return shownAt;
    }
    std::string shown() {
        std::lock_guard lock(mutex);
        return revision;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const bool json = argc > 1 && std::string(argv[1]) == "--json";
    BenchHost bench("face_delivery");
    const std::string container = bench.folder("container"), out = bench.folder("out");
    writeState(container, 0);
    if (!bench.start(container)) return 1;
    WidgetHost& host = bench.host();
    FaceService faces(host, {});
    Expected<std::unique_ptr<HostLink>> link =
        HostLink::attach({.socketPath = host.socketPath(), .name = "bench"});
    if (!link) {
        std::fprintf(stderr, "face_delivery: %s\n", link.error().message.c_str());
        return 1;
    }

    // The host's own moment of change: its first word of the reload.
    std::mutex changeMutex;
    Clock::time_point changedAt;
    WidgetHost::Subscription hostChanges = host.subscribe([&](std::uint64_t) {
        std::lock_guard lock(changeMutex);
        if (changedAt == Clock::time_point{}) changedAt = Clock::now();
    });

    // The out folder, written by a session as `tovana host --out` runs it.
    StopSignal stop;
    HostSessionOptions session;
    session.outDirectory = out;
    std::thread writer([&] { runHostSession(faces.surfaces(), &host, session, stop); });

    std::vector<double> beside, attached, written;
    int notifications = 0;
    {
        Face near(faces.surfaces());
        Face far(**link);
        const std::string picture = out + "/medium.png";
        for (int round = 1; round <= rounds; ++round) {
            const std::string nearBefore = near.shown(), farBefore = far.shown();
            std::error_code ignored;
            const auto writtenBefore = std::filesystem::last_write_time(picture, ignored);
            {
                std::lock_guard lock(changeMutex);
                changedAt = {};
            }
            const int toldBefore = far.notifications;
            writeState(container, round);
            host.reloadTimelines(WidgetShared::widgetKind);
            const std::optional<Clock::time_point> nearShown = near.waitForOtherThan(nearBefore);
            const std::optional<Clock::time_point> farShown = far.waitForOtherThan(farBefore);
            // The picture on disk: renamed into place by the session.
            std::optional<Clock::time_point> onDisk;
            for (int look = 0; look < 5000 && !onDisk; ++look) {
                if (std::filesystem::last_write_time(picture, ignored) != writtenBefore && !ignored)
                    onDisk = Clock::now();
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            Clock::time_point change;
            {
                std::lock_guard lock(changeMutex);
                change = changedAt;
            }
            if (!nearShown || !farShown || change == Clock::time_point{}) {
                std::fprintf(stderr, "face_delivery: round %d was not shown\n", round);
                return 1;
            }
            beside.push_back(milliseconds(*nearShown - change));
            attached.push_back(milliseconds(*farShown - change));
            if (onDisk) written.push_back(milliseconds(*onDisk - change));
            notifications += far.notifications - toldBefore;
        }
    }
    stop.request();
    writer.join();
    link->reset();
    hostChanges.reset();

    const double worst = *std::max_element(attached.begin(), attached.end());
    const double perChange = static_cast<double>(notifications) / rounds;
    if (json) {
        std::printf(
            "{\"besideMs\": %.3f, \"attachedMs\": %.3f, \"attachedWorstMs\": %.3f, \"outMs\": %.3f, "
            "\"notificationsPerChange\": %.2f}\n",
            median(beside), median(attached), worst, median(written), perChange);
    } else {
        std::printf("host change -> new frame, face beside the host      %8.3f ms (median of %d)\n",
                    median(beside), rounds);
        std::printf("host change -> new frame, face over the socket      %8.3f ms (worst %.3f ms)\n",
                    median(attached), worst);
        std::printf(
            "host change -> out/medium.png written               %8.3f ms (the file's time checked every 0.1 "
            "ms)\n",
            median(written));
        std::printf("notifications per change, face over the socket      %8.2f\n", perChange);
    }
    return 0;
}
