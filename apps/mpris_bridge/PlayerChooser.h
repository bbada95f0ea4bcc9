#pragma once

#include "apps/mpris_bridge/PlayerSnapshot.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Which of the players on the bus the bridge follows.
//
// With a name asked for (--player mpv), only org.mpris.MediaPlayer2.mpv and its
// instances (org.mpris.MediaPlayer2.mpv.instance4711) count; without one, every player
// does. Among those that count: the one that started playing last, while any plays;
// else the one followed so far, while it is there; else the one that played last;
// else the one that appeared last. So the bridge switches when another player starts
// playing, and stays with a paused player rather than jumping to another paused one.
//
// It sees events, not clocks: "last" is the order in which they were told.
class PlayerChooser {
public:
    static constexpr std::string_view busNamePrefix = "org.mpris.MediaPlayer2.";

    // An MPRIS player's bus name: the prefix and at least one more character.
    static bool isPlayerBusName(std::string_view busName);
    // Whether the bus name belongs to the player asked for; an empty name asks for any.
    static bool matches(std::string_view busName, std::string_view wanted);

    explicit PlayerChooser(std::string wanted = {});

    // Each returns true when the player followed changed.
    bool appeared(const std::string& busName, PlaybackStatus status);
    bool vanished(const std::string& busName);
    bool statusChanged(const std::string& busName, PlaybackStatus status);

    const std::optional<std::string>& chosen() const { return m_chosen; }
    const std::string& wanted() const { return m_wanted; }

private:
    struct Candidate {
        PlaybackStatus status = PlaybackStatus::stopped;
        // Event numbers: when it last started playing, when it was last seen playing,
        // when it appeared. Zero for never.
        std::uint64_t startedPlaying = 0;
        std::uint64_t lastPlayed = 0;
        std::uint64_t appeared = 0;
    };

    bool choose();

    std::string m_wanted;
    std::map<std::string, Candidate> m_players;
    std::optional<std::string> m_chosen;
    std::uint64_t m_events = 0;
};
