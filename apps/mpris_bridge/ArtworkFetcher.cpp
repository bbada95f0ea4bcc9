/*
 * Passes each request from fetch() through a single slot to the thread in work(), which starts a
 * detached reader and waits for its outcome, the deadline or the stop. One mutex guards the slot,
 * the stop flag, the count and the outcomes. Readers share ownership of that state, so a read
 * given up can still finish after the fetcher is gone.
 */
#include "apps/mpris_bridge/ArtworkFetcher.h"

#include "platform/foundation/FormatString.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

struct Job {
    std::string url;
    ArtworkFetcher::Done done;
};

// What one read hands back; the reader's thread and the fetcher's share it.
struct Outcome {
    std::optional<Expected<Data>> result;
};

}  // namespace

struct ArtworkFetcher::Shared {
    Artwork::Limits limits;
    Reader reader;
    double deadlineSeconds = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Job> waiting;
    bool stopping = false;
    // Readers still running, the current one included.
    int running = 0;
};

ArtworkFetcher::ArtworkFetcher(Artwork::Limits limits, Reader reader, double deadlineSeconds)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->limits = limits;
    m_shared->deadlineSeconds = deadlineSeconds;
    m_shared->reader = reader ? std::move(reader) : [](const std::string& url, const Artwork::Limits& given) {
        return Artwork::kindOf(url) == Artwork::Kind::file ? Artwork::readFile(url, given)
                                                           : Artwork::fetch(url, given);
    };
    // Started last, since work() uses the shared state at once.
    m_thread = std::thread([this] { work(); });
}

ArtworkFetcher::~ArtworkFetcher() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        // A request still waiting is dropped without its done being called.
        m_shared->waiting.reset();
    }
    m_shared->changed.notify_all();
    m_thread.join();
}

void ArtworkFetcher::fetch(std::string url, Done done) {
    {
        std::lock_guard lock(m_shared->mutex);
        // Overwrites a request not yet taken up, whose done is then never called.
        m_shared->waiting = Job{std::move(url), std::move(done)};
    }
    m_shared->changed.notify_all();
}

void ArtworkFetcher::work() {
    const std::shared_ptr<Shared> shared = m_shared;
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->stopping || shared->waiting; });
        if (shared->stopping) return;
        Job job = std::move(*shared->waiting);
        shared->waiting.reset();
        // The current read is counted too, so this many still hang after being given up.
        if (shared->running >= maxAbandoned) {
            // With four reads hanging the next request is refused; once one returns, the count is
            // 3 and reading resumes. Copied here because readers may change it after the unlock.
            const int hanging = shared->running;
            lock.unlock();
            job.done(
                Error{"the cover is not read: " + std::to_string(hanging) + " earlier reads still hang"});
            lock.lock();
            continue;
        }
        // A web timeout of 10 s gives 12 s here, which leaves the fetch time to report its own
        // error first.
        const double deadlineSeconds = Artwork::kindOf(job.url) == Artwork::Kind::web
                                           ? shared->limits.timeoutSeconds + 2
                                           : shared->deadlineSeconds;
        auto outcome = std::make_shared<Outcome>();
        ++shared->running;
        // Detached: a read stuck in the kernel must not keep the bridge from stopping.
        std::thread([shared, outcome, url = job.url] {
            // Runs without the mutex, so a slow read blocks neither fetch() nor the destructor.
            Expected<Data> read = shared->reader(url, shared->limits);
            std::lock_guard readerLock(shared->mutex);
            outcome->result = std::move(read);
            --shared->running;
            shared->changed.notify_all();
        }).detach();
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(deadlineSeconds));
        // The wait releases the mutex. A new request wakes it too, but stays in the slot until
        // this read ends or is given up.
        shared->changed.wait_until(lock, deadline, [&] { return shared->stopping || outcome->result; });
        if (shared->stopping) return;
        // Taken under the lock, as a late reader may still write there; empty means the deadline
        // passed.
        std::optional<Expected<Data>> result = std::move(outcome->result);
        // done runs unlocked, so it may call fetch() itself.
        lock.unlock();
        if (result)
            job.done(std::move(*result));
        else
            job.done(Error{formatString("reading %s took longer than %g s; given up", job.url.c_str(),
                                        deadlineSeconds)});
        lock.lock();
    }
}
