#include "apps/tovana/PlaybackVocabulary.h"

#include "shared/WidgetCommand.h"

#include <string>

AccessibilityVocabulary playbackVocabulary() {
    AccessibilityVocabulary vocabulary;
    vocabulary.buttonName = [](const ButtonIntent& intent, std::string_view symbol) -> std::string {
        const nlohmann::json parameters = intent.parameterValues();
        const auto command = parameters.find("command");
        if (command == parameters.end() || !command->is_string()) return {};
        const std::optional<WidgetCommand> known = fromRawValue<WidgetCommand>(command->get<std::string>());
        if (!known) return {};
        switch (*known) {
            case WidgetCommand::next:
                return "Next episode";
            case WidgetCommand::previous:
                return "Previous episode";
            // The toggle says what a press does now, which its glyph shows.
            case WidgetCommand::toggle:
                return symbol == "pause.fill" ? "Pause" : "Play";
        }
        return {};
    };
    vocabulary.symbolName = [](SurfaceKind kind, std::string_view symbol) -> std::string {
        // Outside a button the playback glyphs tell the state, not an action: the
        // compact island shows the pause glyph while playing.
        if (symbol == "pause.fill") return "Playing";
        if (symbol == "play.fill") return "Paused";
        if (symbol == "waveform") return kind == SurfaceKind::dynamicIslandMinimal ? "Playing" : "Episode";
        if (symbol == "dot.radiowaves.left.and.right") return "Live";
        return {};
    };
    return vocabulary;
}
