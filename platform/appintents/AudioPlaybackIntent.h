#pragma once

#include "platform/appintents/SystemIntent.h"

// An intent that starts, pauses or changes audio playback. The system performs it in
// the host app's process, where the player is.
class AudioPlaybackIntent : public SystemIntent {
public:
    IntentKind kind() const final { return IntentKind::audioPlayback; }
};
