#pragma once

#include "platform/foundation/Expected.h"

#include <array>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The three playback commands that the widget's and the Live Activity's buttons
// send to the host app. Each has a fixed text, which is what the buttons' intents
// carry.
enum class WidgetCommand { toggle, previous, next };

// Every command, in the order texts are matched against them.
inline constexpr std::array<WidgetCommand, 3> allWidgetCommands{WidgetCommand::toggle,
                                                                WidgetCommand::previous, WidgetCommand::next};

// "toggle", "previous" or "next".
std::string_view rawValue(WidgetCommand command);

// The command whose text equals the given one exactly: case-sensitive and with no
// trimming, so "Next", "toggle " and "" are no command.
template <class RawRepresentable>
std::optional<RawRepresentable> fromRawValue(std::string_view rawValue);
template <>
std::optional<WidgetCommand> fromRawValue<WidgetCommand>(std::string_view rawValue);

// A command is encoded as its text, and decoding refuses any other text.
nlohmann::json encode(WidgetCommand command);
Expected<WidgetCommand> decodeWidgetCommand(const nlohmann::json& json);

// A command hashes like its text.
template <>
struct std::hash<WidgetCommand> {
    std::size_t operator()(WidgetCommand command) const noexcept {
        return std::hash<std::string_view>{}(rawValue(command));
    }
};
