#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a folder watch gathers between two calls, and when it calls: the part of the
// watch that neither reads inotify nor looks at a clock, so that it can be driven by
// hand (tests, the fuzzer) with any instants.

// When the watch calls back. A writer that saves in several steps (a temporary file, a
// flush, a rename) is heard once, after `quiet` without a change; a writer that never
// stops is still heard, at most `maxWait` after the first change not yet told; and two
// calls are at least `minInterval` apart, so a flood costs a few reloads a second.
struct FolderWatchTiming {
    std::chrono::milliseconds quiet{50};
    // 150 ms leaves a reload, its drawing and its pictures written 100 ms of the 250 ms
    // within which a change is to be shown.
    std::chrono::milliseconds maxWait{150};
    std::chrono::milliseconds minInterval{100};
};

// One call's worth of changes.
struct FolderChanges {
    // The names that changed, sorted and each once: at most maxNames of them.
    std::vector<std::string> names;
    // Names beyond those changed too.
    bool more = false;
    // The folder as a whole changed: changes were lost (the kernel's queue ran over), or
    // the folder itself went away or came back. Whatever was read from it is stale.
    bool wholeFolder = false;

    static constexpr std::size_t maxNames = 16;
    bool empty() const { return names.empty() && !more && !wholeFolder; }
};

// The changes not yet told, and when they are due. Holds at most maxNames names, however
// many change.
class FolderChangeBatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit FolderChangeBatch(FolderWatchTiming timing = {}) : m_timing(timing) {}

    void nameChanged(std::string_view name, Clock::time_point at);
    void folderChanged(Clock::time_point at);

    // When the changes held are to be told; none while nothing is held.
    std::optional<Clock::time_point> due() const;
    // The changes held, once they are due at `now`; the batch is then empty again.
    std::optional<FolderChanges> takeIfDue(Clock::time_point now);

    const FolderWatchTiming& timing() const { return m_timing; }

private:
    void changed(Clock::time_point at);

    FolderWatchTiming m_timing;
    FolderChanges m_held;
    std::optional<Clock::time_point> m_first;  // the first change held
    Clock::time_point m_last{};                // the latest change held
    std::optional<Clock::time_point> m_told;   // the last call
};

// Reads the events of one read() of an inotify descriptor into a batch. The watch has
// one descriptor at a time on the folder itself or, while the folder is missing, on its
// nearest ancestor that exists (waiting there for `awaitedName`, the next step towards
// the folder, to appear). Events of other descriptors, left from watches given up,
// are skipped, and a record cut short ends the reading.
struct FolderEventTarget {
    int folderWatch = -1;
    int ancestorWatch = -1;
    std::string awaitedName;
};

// Returns whether the watch must be set up again: the folder went away or was moved,
// the awaited name appeared beside the ancestor, or events were lost.
bool readFolderEvents(std::span<const std::uint8_t> buffer, const FolderEventTarget& target,
                      FolderChangeBatch& batch, FolderChangeBatch::Clock::time_point now);
