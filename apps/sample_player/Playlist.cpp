/*
 * Holds a list of episodes and an index that moves round it in both directions. The constructor
 * sets up what the other methods rely on: at least one episode, and an index inside the list.
 */
#include "apps/sample_player/Playlist.h"

#include <algorithm>
#include <stdexcept>

Playlist::Playlist(std::vector<Episode> episodes, std::size_t start) : m_episodes(std::move(episodes)) {
    // Must come first: with an empty list, size() - 1 below would wrap to a huge index.
    if (m_episodes.empty()) throw std::invalid_argument("a playlist needs at least one episode");
    m_index = std::min(start, m_episodes.size() - 1);
}

Playlist Playlist::sample() {
    return Playlist({
        {"ep-lin-088",
         "第 88 集：雨季来临前的苔藓",
         "慢谈林间",
         2'765'000,
         false,
         1.0,
         {38, 120, 112},
         {170, 214, 160}},
        {"ep-lin-089",
         "第 89 集：和护林员走一夜山路",
         "慢谈林间",
         4'350'000,
         false,
         1.0,
         {24, 52, 96},
         {96, 160, 200}},
        {"live-harbor", "夜航直播：今晚的海风", "港口夜航电台", 0, true, 1.0, {60, 30, 90}, {230, 120, 90}},
        {"ep-zhi-012",
         "第 12 期：外婆的腌笃鲜",
         "纸上厨房",
         1'720'000,
         false,
         1.5,
         {150, 40, 40},
         {245, 190, 110}},
    });
}

const Episode& Playlist::next() {
    m_index = (m_index + 1) % m_episodes.size();
    return current();
}

const Episode& Playlist::previous() {
    // Adding the size first keeps the unsigned index from wrapping below zero: from 0 of 4, (0 + 4
    // - 1) % 4 is 3.
    m_index = (m_index + m_episodes.size() - 1) % m_episodes.size();
    return current();
}
