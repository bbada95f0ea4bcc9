#pragma once

#include "apps/mpris_bridge/Artwork.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Fetches web covers on a thread of its own, so a slow server never holds up the
// bridge. One fetch runs at a time; a newer request replaces one still waiting, since
// only the current track's cover matters. The destructor waits for the fetch under
// way, which its time limit bounds.
class ArtworkFetcher {
public:
    using Done = std::function<void(Expected<Data>)>;

    explicit ArtworkFetcher(Artwork::Limits limits);
    ~ArtworkFetcher();

    // done runs on the fetcher's thread.
    void fetch(std::string url, Done done);

private:
    struct Job {
        std::string url;
        Done done;
    };
    void work();

    Artwork::Limits m_limits;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Job> m_waiting;
    bool m_stopping = false;
    std::thread m_thread;
};
