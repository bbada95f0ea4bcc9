/*
 * Hands jobs to a worker thread through one slot guarded by m_mutex; the destructor empties it,
 * wakes the worker and joins it.
 */
#include "apps/mpris_bridge/ArtworkFetcher.h"

ArtworkFetcher::ArtworkFetcher(Artwork::Limits limits) : m_limits(limits), m_thread([this] { work(); }) {}

ArtworkFetcher::~ArtworkFetcher() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_waiting.reset();
    }
    m_changed.notify_all();
    m_thread.join();
}

void ArtworkFetcher::fetch(std::string url, Done done) {
    {
        std::lock_guard lock(m_mutex);
        m_waiting = Job{std::move(url), std::move(done)};
    }
    m_changed.notify_all();
}

void ArtworkFetcher::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || m_waiting; });
            if (m_stopping) return;
            job = std::move(*m_waiting);
            m_waiting.reset();
        }
        // Runs with the lock released, so fetch() can fill the slot without waiting for this
        // download.
        job.done(Artwork::fetch(job.url, m_limits));
    }
}
