#pragma once

#include "platform/appintents/IntentParameter.h"
#include "platform/appintents/IntentResult.h"
#include "platform/appintents/LocalizedStringResource.h"
#include "platform/foundation/Expected.h"

#include <string>

// What the two control intents share: the command parameter, the title, and the
// work of perform().

// Registers both control intents, so a host app can make them again from a tap.
void registerControlIntents();

// The "command" parameter as both intents declare it: a text with no description,
// default, input options or dialog.
IntentParameter<std::string> makeCommandParameter(std::string command);

// "播放控制", made once.
const LocalizedStringResource& controlIntentTitle();

// Moves to the main actor, reads the command there and dispatches it to the command
// center; returns the empty result once the handler, if any, has returned.
Expected<IntentResult> performControlCommand(const IntentParameter<std::string>& command);
