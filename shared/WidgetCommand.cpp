/*
 * Converts playback commands to their fixed texts and back, and to and from JSON. Both decoding
 * directions rest on rawValue(), so the texts are spelled in one place.
 */
#include "shared/WidgetCommand.h"

std::string_view rawValue(WidgetCommand command) {
    switch (command) {
        case WidgetCommand::toggle:
            return "toggle";
        case WidgetCommand::previous:
            return "previous";
        case WidgetCommand::next:
            return "next";
    }
    return "toggle";  // not reached: every case returns
}

template <>
std::optional<WidgetCommand> fromRawValue<WidgetCommand>(std::string_view text) {
    // A new command must be added to this array as well as to the switch, or its text will not be
    // recognised.
    for (const WidgetCommand command : allWidgetCommands)
        if (rawValue(command) == text) return command;
    return std::nullopt;
}

nlohmann::json encode(WidgetCommand command) {
    return std::string(rawValue(command));
}

Expected<WidgetCommand> decodeWidgetCommand(const nlohmann::json& json) {
    if (!json.is_string())
        return Error{std::string("typeMismatch: WidgetCommand expected String, found ") + json.type_name()};
    // get_ref throws on a type mismatch, so the string check has to come first.
    const auto& text = json.get_ref<const std::string&>();
    if (auto command = fromRawValue<WidgetCommand>(text)) return *command;
    return Error{"dataCorrupted: cannot make a WidgetCommand from the text \"" + text + "\""};
}
