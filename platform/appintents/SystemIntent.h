#pragma once

#include "platform/appintents/AppIntent.h"

// An intent that the system itself performs for an app, the base of the kinds it
// handles in their own way.
class SystemIntent : public AppIntent {
public:
    IntentKind kind() const override { return IntentKind::system; }
};
