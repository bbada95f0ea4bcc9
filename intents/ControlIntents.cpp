/*
 * Both control intents end here: their constructors take the parameter from
 * makeCommandParameter(), title() returns the one shared title, and perform() hands the stored
 * command to the command center.
 */
#include "intents/ControlIntents.h"

#include "intents/TovanaLiveActivityControlIntent.h"
#include "intents/TovanaWidgetControlIntent.h"
#include "platform/appintents/IntentRegistry.h"
#include "platform/appintents/MainActor.h"
#include "shared/WidgetCommandCenter.h"

void registerControlIntents() {
    (void)IntentRegistry::registerType<TovanaWidgetControlIntent>();
    (void)IntentRegistry::registerType<TovanaLiveActivityControlIntent>();
}

IntentParameter<std::string> makeCommandParameter(std::string command) {
    IntentParameter<std::string> parameter(LocalizedStringResource("command"), std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, InputConnectionBehavior::default_);
    // The command goes in as a set value, not as a default, so the parameter's declaration is the
    // same for every command.
    parameter.setValue(std::move(command));
    return parameter;
}

const LocalizedStringResource& controlIntentTitle() {
    static const LocalizedStringResource title("播放控制");
    return title;
}

// The lambda holds the parameter by reference, so it has to finish before this function returns.
// An unset value is dispatched as an empty text.
Expected<IntentResult> performControlCommand(const IntentParameter<std::string>& command) {
    // Texts that are no command and a missing handler end in the same empty result.
    MainActor::perform(
        [&command] { WidgetCommandCenter::dispatch(command.value().value_or(std::string())); });
    return IntentResult::result();
}
