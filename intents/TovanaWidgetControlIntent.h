#pragma once

#include "platform/appintents/AudioPlaybackIntent.h"
#include "platform/appintents/IntentDescription.h"
#include "platform/appintents/IntentParameter.h"
#include "shared/WidgetCommand.h"

#include <string>
#include <string_view>
#include <vector>

// One playback command for the host app's player: an audio-playback intent, held by the home-screen widget's
// buttons. Performed in the host app's process, it dispatches its command text to the handler installed in
// WidgetCommandCenter.
class TovanaWidgetControlIntent final : public AudioPlaybackIntent {
public:
    static constexpr std::string_view typeName = "TovanaWidgetControlIntent";
    static const LocalizedStringResource& title();
    static const IntentDescription& description();
    static constexpr bool openAppWhenRun = false;
    static constexpr bool isDiscoverable = false;

    // Holds "toggle".
    TovanaWidgetControlIntent();
    // Holds the command's text: "toggle", "previous" or "next".
    explicit TovanaWidgetControlIntent(WidgetCommand command);

    std::string command() const;
    void setCommand(std::string command);
    const IntentParameter<std::string>& commandParameter() const { return m_command; }

    std::string intentTypeName() const override { return std::string(typeName); }
    Expected<IntentResult> perform() const override;

protected:
    std::vector<NamedParameter> parameters() override { return {{"command", &m_command}}; }

private:
    IntentParameter<std::string> m_command;
};
