#pragma once

#include "platform/appintents/IntentDescription.h"
#include "platform/appintents/IntentParameter.h"
#include "platform/appintents/IntentResult.h"
#include "platform/appintents/LocalizedStringResource.h"
#include "platform/foundation/Expected.h"
#include "platform/ui/ButtonIntent.h"

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kinds of intent the system tells apart when it decides where to perform one.
enum class IntentKind { app, system, audioPlayback, liveActivity };

// Audio-playback and Live Activity intents are performed in the host app's process,
// where the app installs what they call; other intents run where they were made.
constexpr bool performsInAppProcess(IntentKind kind) {
    return kind == IntentKind::audioPlayback || kind == IntentKind::liveActivity;
}

// An action the system can perform for the app, such as the one a button holds.
//
// An intent is a value: its parameters are its only state. A type declares, as
// static members, what the system asks of every intent type: title() (required),
// description(), openAppWhenRun and isDiscoverable (see intentTypeInfo()).
class AppIntent : public ButtonIntent {
public:
    // The kind classes (SystemIntent and those derived from it) answer their own.
    virtual IntentKind kind() const { return IntentKind::app; }

    // Does the intent's work and returns its result. The caller waits until the work
    // is done, wherever it runs; an intent that needs the main thread hops there.
    virtual Expected<IntentResult> perform() const = 0;

    // {"<parameter name>": value, ...}, a value null when its parameter has none.
    nlohmann::json parameterValues() const override;
    // Restores values written by parameterValues(). Strict, because a wrong value
    // would perform something the user did not ask for: the object must name every
    // parameter of the intent and no other, each with a value of its kind.
    Status setParameterValues(const nlohmann::json& values);

protected:
    struct NamedParameter {
        std::string_view name;
        AnyIntentParameter* parameter;
    };
    // The intent's parameters, named as the host stores them.
    virtual std::vector<NamedParameter> parameters() = 0;
};

// The type-level values of an intent type, as the system reads them.
struct IntentTypeInfo {
    std::string typeName;
    IntentKind kind;
    LocalizedStringResource title;
    std::optional<IntentDescription> description;
    bool openAppWhenRun;
    bool isDiscoverable;
};

template <class Intent>
concept AppIntentType =
    std::derived_from<Intent, AppIntent> && std::default_initializable<Intent> && requires {
    { Intent::title() } -> std::convertible_to<LocalizedStringResource>;
};

// What the system reads of an intent type. Values a type does not declare keep the
// framework's defaults: no description, the app is not opened, the intent is
// discoverable.
template <AppIntentType Intent>
IntentTypeInfo intentTypeInfo() {
    const Intent intent;
    IntentTypeInfo info{intent.intentTypeName(),
                        intent.kind(),
                        LocalizedStringResource(Intent::title()),
                        std::nullopt,
                        false,
                        true};
    if constexpr (requires { Intent::description(); })
        info.description = IntentDescription(Intent::description());
    if constexpr (requires { Intent::openAppWhenRun; }) info.openAppWhenRun = Intent::openAppWhenRun;
    if constexpr (requires { Intent::isDiscoverable; }) info.isDiscoverable = Intent::isDiscoverable;
    return info;
}
