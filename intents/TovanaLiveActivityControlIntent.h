#pragma once

#include "platform/appintents/IntentDescription.h"
#include "platform/appintents/IntentParameter.h"
#include "platform/appintents/LiveActivityIntent.h"
#include "shared/WidgetCommand.h"

#include <string>
#include <string_view>
#include <vector>

// One playback command for the host app's player: a Live Activity intent, held by the lock-screen buttons and
// the Dynamic Island's play/pause button. Performed in the host app's process, it dispatches its command text
// to the handler installed in WidgetCommandCenter.
class TovanaLiveActivityControlIntent final : public LiveActivityIntent {
public:
    static constexpr std::string_view typeName = "TovanaLiveActivityControlIntent";
    static const LocalizedStringResource& title();
    static const IntentDescription& description();
    static constexpr bool openAppWhenRun = false;
    static constexpr bool isDiscoverable = false;

    // Holds "toggle".
    TovanaLiveActivityControlIntent();
    // Holds the command's text: "toggle", "previous" or "next".
    explicit TovanaLiveActivityControlIntent(WidgetCommand command);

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
