/*
 * Holds a command text for the shared perform helper; the enum constructor fills it, and a later
 * setCommand() decides what perform() sends instead.
 */
#include "intents/TovanaWidgetControlIntent.h"

#include "intents/ControlIntents.h"

const LocalizedStringResource& TovanaWidgetControlIntent::title() {
    return controlIntentTitle();
}

const IntentDescription& TovanaWidgetControlIntent::description() {
    // Only the description is this intent's own; the title comes from the helper that both intents
    // use.
    static const IntentDescription description(
        LocalizedStringResource("在桌面卡片上播放、暂停或切换上一集 / 下一集"));
    return description;
}

TovanaWidgetControlIntent::TovanaWidgetControlIntent() : TovanaWidgetControlIntent(WidgetCommand::toggle) {}

TovanaWidgetControlIntent::TovanaWidgetControlIntent(WidgetCommand command)
    : m_command(makeCommandParameter(std::string(rawValue(command)))) {}

std::string TovanaWidgetControlIntent::command() const {
    return m_command.value().value_or(std::string());
}

// The text is stored unchecked, so a string that matches no WidgetCommand is kept and still
// reaches the dispatch.
void TovanaWidgetControlIntent::setCommand(std::string command) {
    m_command.setValue(std::move(command));
}

Expected<IntentResult> TovanaWidgetControlIntent::perform() const {
    return performControlCommand(m_command);
}
