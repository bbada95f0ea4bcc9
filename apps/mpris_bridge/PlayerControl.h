#pragma once

#include <string>

// What the bridge asks of the players: the bus layer carries it out, tests stand in
// for it. Nothing here waits for the player; what follows from a call comes back as
// the player's own signals.
class PlayerControl {
public:
    enum class Method { playPause, previous, next, raise };

    virtual ~PlayerControl() = default;

    virtual void call(const std::string& busName, Method method) = 0;
    // Reads the player's position again after the delay, once; a later request
    // replaces one still waiting.
    virtual void refreshPosition(const std::string& busName, double afterSeconds) = 0;
    virtual void cancelRefresh() = 0;
};
