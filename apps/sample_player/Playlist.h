#pragma once

#include "apps/sample_player/Episode.h"

#include <cstddef>
#include <vector>

// The episodes the sample player plays, and which one is current.
//
// Next after the last episode is the first, and previous before the first is the
// last: a widget's buttons then always do something, which is what a demo wants.
class Playlist {
public:
    // At least one episode; start is clamped to the list.
    explicit Playlist(std::vector<Episode> episodes, std::size_t start = 0);

    // Our own short list: two episodes of one podcast (the second over an hour), a
    // live stream, and an episode played at 1.5×.
    static Playlist sample();

    const Episode& current() const { return m_episodes[m_index]; }
    std::size_t index() const { return m_index; }
    std::size_t size() const { return m_episodes.size(); }
    const std::vector<Episode>& episodes() const { return m_episodes; }

    const Episode& next();
    const Episode& previous();

private:
    std::vector<Episode> m_episodes;
    std::size_t m_index;
};
