// The folder watch's event handling, driven as its thread drives it: reads of inotify
// records (whole, cut short, with odd names, for descriptors old and current) at
// instants that move on, the batch told whenever it is due. Every change is told
// within the longest wait after it came, calls are at least the shortest interval
// apart, a call holds only names that changed (all of them when they were few), and
// the watch is set up again exactly when a record says the folder or the awaited
// step changed.

#include "FuzzCheck.h"

#include "platform/host/FolderChanges.h"

#include <sys/inotify.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = FolderChangeBatch::Clock;
using std::chrono::milliseconds;

class Input {
public:
    Input(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    std::uint8_t byte() { return m_at < m_size ? m_bytes[m_at++] : 0; }
    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | byte();
        return value;
    }
    std::string text(std::size_t length) {
        std::string out;
        while (length-- > 0 && !empty()) out += static_cast<char>(byte());
        return out;
    }

private:
    const std::uint8_t* m_bytes;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// The masks a record may carry, mixed by the input.
constexpr std::uint32_t masks[] = {IN_CLOSE_WRITE, IN_MOVED_TO, IN_MOVED_FROM,  IN_CREATE,
                                   IN_DELETE,      IN_ATTRIB,   IN_DELETE_SELF, IN_MOVE_SELF,
                                   IN_IGNORED,     IN_UNMOUNT,  IN_Q_OVERFLOW,  IN_ISDIR};
constexpr std::uint32_t selfMasks = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

struct Harness {
    FolderWatchTiming timing{
        .quiet = milliseconds(50), .maxWait = milliseconds(200), .minInterval = milliseconds(100)};
    FolderChangeBatch batch{timing};
    Clock::time_point now{};
    std::optional<Clock::time_point> lastCall;
    std::optional<Clock::time_point> oldestUntold;
    std::set<std::string> namesUntold;
    bool wholeUntold = false;

    void tell() {
        std::optional<FolderChanges> changes = batch.takeIfDue(now);
        if (!changes) return;
        FUZZ_CHECK(oldestUntold.has_value());
        FUZZ_CHECK(now - *oldestUntold <= timing.maxWait);
        if (lastCall) FUZZ_CHECK(now - *lastCall >= timing.minInterval);
        FUZZ_CHECK(changes->names.size() <= FolderChanges::maxNames);
        FUZZ_CHECK(std::is_sorted(changes->names.begin(), changes->names.end()));
        FUZZ_CHECK(std::adjacent_find(changes->names.begin(), changes->names.end()) == changes->names.end());
        for (const std::string& name : changes->names) {
            FUZZ_CHECK(!name.empty() && name.find('\0') == std::string::npos);
            FUZZ_CHECK(namesUntold.contains(name));
        }
        FUZZ_CHECK(changes->wholeFolder == wholeUntold);
        if (namesUntold.size() <= FolderChanges::maxNames) {
            FUZZ_CHECK(!changes->more);
            FUZZ_CHECK(changes->names.size() == namesUntold.size());
        } else {
            FUZZ_CHECK(changes->more && changes->names.size() == FolderChanges::maxNames);
        }
        lastCall = now;
        oldestUntold.reset();
        namesUntold.clear();
        wholeUntold = false;
        FUZZ_CHECK(!batch.due().has_value());
    }

    // Time moves on as poll() would let it: the thread wakes when the batch is due.
    void advance(milliseconds by) {
        const Clock::time_point until = now + by;
        while (const std::optional<Clock::time_point> due = batch.due()) {
            if (*due > until) break;
            now = std::max(now, *due);
            tell();
        }
        now = until;
    }

    void changed(const std::string& name) {
        if (!oldestUntold) oldestUntold = now;
        if (name.empty())
            wholeUntold = true;
        else
            namesUntold.insert(name);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Input input(bytes, size);
    Harness harness;
    FolderEventTarget target{.folderWatch = 1, .ancestorWatch = -1, .awaitedName = {}};
    while (!input.empty()) {
        const std::uint8_t step = input.byte();
        if (step % 4 == 0) {
            harness.advance(milliseconds(input.byte()));
            continue;
        }
        if (step % 4 == 1) {
            // The watch moves between the folder and an ancestor, as after a set-up.
            if (input.byte() % 2 == 0)
                target = {.folderWatch = 1 + input.byte() % 4, .ancestorWatch = -1, .awaitedName = {}};
            else
                target = {
                    .folderWatch = -1, .ancestorWatch = 1 + input.byte() % 4, .awaitedName = input.text(3)};
            continue;
        }
        // One read: a few records, the last of them possibly cut short.
        std::vector<std::uint8_t> buffer;
        bool expectAgain = false;
        const int records = 1 + input.byte() % 6;
        for (int r = 0; r < records && !input.empty(); ++r) {
            inotify_event event{};
            event.wd = static_cast<int>(input.byte() % 6) - 1;
            const std::uint32_t pick = input.word();
            for (std::size_t m = 0; m < std::size(masks); ++m)
                if (pick & (1u << m)) event.mask |= masks[m];
            const std::uint8_t nameLength = input.byte() % 24;
            std::string name = input.text(nameLength);
            // Names are NUL-padded to the record's length, which may be longer.
            event.len = static_cast<std::uint32_t>(name.size() + input.byte() % 8);
            const std::size_t cut = input.byte();
            std::vector<std::uint8_t> record(sizeof event + event.len, 0);
            std::memcpy(record.data(), &event, sizeof event);
            std::memcpy(record.data() + sizeof event, name.data(), name.size());
            if (cut < record.size() && cut % 4 == 3) {
                // Cut short: what a sound reader sees ends here.
                buffer.insert(buffer.end(), record.begin(),
                              record.begin() + static_cast<std::ptrdiff_t>(cut));
                break;
            }
            buffer.insert(buffer.end(), record.begin(), record.end());
            const std::string seen = name.substr(0, name.find('\0'));
            if (event.mask & IN_Q_OVERFLOW) {
                harness.changed("");
                expectAgain = true;
            } else if (target.folderWatch >= 0 && event.wd == target.folderWatch) {
                if (event.mask & selfMasks) {
                    harness.changed("");
                    expectAgain = true;
                } else if (!seen.empty()) {
                    harness.changed(seen);
                }
            } else if (target.ancestorWatch >= 0 && event.wd == target.ancestorWatch) {
                if ((event.mask & selfMasks) || (!seen.empty() && seen == target.awaitedName))
                    expectAgain = true;
            }
        }
        const bool again = readFolderEvents(buffer, target, harness.batch, harness.now);
        FUZZ_CHECK(again == expectAgain);
        harness.tell();
    }
    // Whatever is still held is told in time once the folder is quiet.
    harness.advance(milliseconds(1000));
    FUZZ_CHECK(!harness.oldestUntold.has_value());
    return 0;
}
