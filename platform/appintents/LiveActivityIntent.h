#pragma once

#include "platform/appintents/SystemIntent.h"

// An intent started from a Live Activity. The system performs it in the host app's
// process, which owns the activity.
class LiveActivityIntent : public SystemIntent {
public:
    IntentKind kind() const final { return IntentKind::liveActivity; }
};
