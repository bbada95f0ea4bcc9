#pragma once

#include "apps/mpris_bridge/Artwork.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

// Reads covers, from files and from the web, away from the bridge's main actor, so a
// slow server or a folder on a file system that stops answering never holds it up.
//
// One read counts at a time; a newer request replaces one still waiting, since only the
// current track's cover matters. A read that takes longer than its deadline is given
// up: `done` hears so, the read is left to end by itself on a thread of its own (its
// result is dropped), and the next request starts at once. While several reads given up
// still hang, further requests fail at once rather than pile up threads. The
// destructor waits for nothing but the thread that hands results over.
class ArtworkFetcher {
public:
    using Done = std::function<void(Expected<Data>)>;
    using Reader = std::function<Expected<Data>(const std::string& url, const Artwork::Limits& limits)>;

    // Reads given up that may still hang before requests fail at once.
    static constexpr int maxAbandoned = 4;
    // A file read's deadline; a web fetch has its limits' timeout and this much more.
    static constexpr double fileDeadlineSeconds = 3;

    // The reader defaults to Artwork::readFile or Artwork::fetch by the address's kind.
    explicit ArtworkFetcher(Artwork::Limits limits, Reader reader = {},
                            double deadlineSeconds = fileDeadlineSeconds);
    ~ArtworkFetcher();

    // done runs on the fetcher's thread.
    void fetch(std::string url, Done done);

private:
    struct Shared;
    void work();

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
