/*
 * Keeps one command as text between construction and perform(): the enum value is turned into its
 * raw text, setCommand() may replace that with another string, and perform() passes on what is
 * held at that moment.
 */
#include "intents/TovanaLiveActivityControlIntent.h"

#include "intents/ControlIntents.h"

const LocalizedStringResource& TovanaLiveActivityControlIntent::title() {
    return controlIntentTitle();
}

const IntentDescription& TovanaLiveActivityControlIntent::description() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const IntentDescription description(
        LocalizedStringResource("在锁屏 / 灵动岛上播放、暂停或切换上一集 / 下一集"));
    return description;
}

TovanaLiveActivityControlIntent::TovanaLiveActivityControlIntent()
    : TovanaLiveActivityControlIntent(WidgetCommand::toggle) {}

TovanaLiveActivityControlIntent::TovanaLiveActivityControlIntent(WidgetCommand command)
    : m_command(makeCommandParameter(std::string(rawValue(command)))) {}

// An unset parameter reads as an empty string, so callers can't tell it from an empty command.
std::string TovanaLiveActivityControlIntent::command() const {
    return m_command.value().value_or(std::string());
}

void TovanaLiveActivityControlIntent::setCommand(std::string command) {
    m_command.setValue(std::move(command));
}

Expected<IntentResult> TovanaLiveActivityControlIntent::perform() const {
    return performControlCommand(m_command);
}
