#pragma once

#include "apps/mpris_bridge/PlayerSnapshot.h"
#include "platform/foundation/Date.h"

#include <glib.h>

#include <string>
#include <vector>

// Reads a player's MPRIS properties out of D-Bus values into a PlayerSnapshot.
//
// A player is another program: every value is checked for its type before it is
// read. A property of the wrong type changes nothing and is named in `wrongTyped`
// for the log; the rest are still read. Where players commonly differ from the
// standard in a harmless way (an artist as one string rather than a list, a track id
// as a string rather than an object path, a length as another integer type), the
// value is taken as meant.
namespace MprisProperties {

inline constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
inline constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
inline constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
// The track id that means "no track".
inline constexpr const char* noTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// What a batch of properties touched.
struct Applied {
    bool status = false;
    bool metadata = false;
    bool rate = false;
    bool position = false;
    std::vector<std::string> wrongTyped;
};

// Applies an a{sv} of org.mpris.MediaPlayer2.Player properties; a Position among them
// is taken as read at `now`. A value that is no a{sv} is itself wrong-typed.
Applied applyPlayer(PlayerSnapshot& player, GVariant* properties, Date now);
// Applies an a{sv} of org.mpris.MediaPlayer2 properties (Identity, CanRaise).
Applied applyRoot(PlayerSnapshot& player, GVariant* properties);
// Reads the Metadata a{sv}.
TrackMetadata metadata(GVariant* dictionary, std::vector<std::string>& wrongTyped);

}  // namespace MprisProperties
