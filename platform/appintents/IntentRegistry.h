#pragma once

#include "platform/appintents/AppIntent.h"
#include "platform/foundation/Expected.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The intent types a process can perform, by type name, so that an intent stored
// with a button elsewhere (its type name and its parameter values) can be made again
// here and performed. A host app registers its intent types at start-up.
//
// Safe to use from any thread.
class IntentRegistry {
public:
    IntentRegistry() = delete;

    // Registers Intent under its type name, replacing an earlier registration of
    // that name. Fails when the name is not the one the type's intents report, since
    // their stored form would then name a type no one can find.
    template <AppIntentType Intent>
    static Status registerType(std::string typeName) {
        IntentTypeInfo info = intentTypeInfo<Intent>();
        if (info.typeName != typeName)
            return Error{"the intent type \"" + info.typeName + "\" cannot be registered as \"" + typeName +
                         "\""};
        add(std::move(info), [] { return std::make_unique<Intent>(); });
        return success();
    }
    template <AppIntentType Intent>
    static Status registerType() {
        return registerType<Intent>(Intent().intentTypeName());
    }

    // A new intent of the named type with the given parameter values, as
    // AppIntent::parameterValues() wrote them. Fails for a type that is not
    // registered and for values that do not fit its parameters.
    static Expected<std::unique_ptr<AppIntent>> make(std::string_view typeName,
                                                     const nlohmann::json& parameters);

    static std::optional<IntentTypeInfo> typeInfo(std::string_view typeName);
    // The registered type names, sorted.
    static std::vector<std::string> typeNames();

private:
    static void add(IntentTypeInfo info, std::function<std::unique_ptr<AppIntent>()> factory);
};
