/*
 * Keeps one process-wide table from type name to type info and factory, guarded by a single mutex
 * that every function here takes. Registration fills it; make() looks up a factory, builds a blank
 * intent and then restores its stored parameter values, reporting an unknown name or a failed
 * restore as an error.
 */
#include "platform/appintents/IntentRegistry.h"

#include <map>
#include <mutex>

namespace {

struct Registration {
    IntentTypeInfo info;
    std::function<std::unique_ptr<AppIntent>()> factory;
};

struct Registry {
    std::mutex mutex;
    // The transparent std::less<> lets find() take a string_view without building a std::string.
    std::map<std::string, Registration, std::less<>> types;
};

Registry& registry() {
    static Registry shared;
    return shared;
}

}  // namespace

void IntentRegistry::add(IntentTypeInfo info, std::function<std::unique_ptr<AppIntent>()> factory) {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    // Copied before info is moved from: the arguments of the call below are evaluated in no fixed
    // order.
    std::string name = info.typeName;
    shared.types.insert_or_assign(std::move(name), Registration{std::move(info), std::move(factory)});
}

Expected<std::unique_ptr<AppIntent>> IntentRegistry::make(std::string_view typeName,
                                                          const nlohmann::json& parameters) {
    std::function<std::unique_ptr<AppIntent>()> factory;
    {
        Registry& shared = registry();
        std::lock_guard lock(shared.mutex);
        const auto found = shared.types.find(typeName);
        if (found == shared.types.end())
            return Error{"no intent type \"" + std::string(typeName) + "\" is registered"};
        // Copied out so that the factory and the restore run unlocked; a factory that used the
        // registry would otherwise deadlock on this non-recursive mutex.
        factory = found->second.factory;
    }
    std::unique_ptr<AppIntent> intent = factory();
    if (Status restored = intent->setParameterValues(parameters); !restored) return restored.error();
    return intent;
}

std::optional<IntentTypeInfo> IntentRegistry::typeInfo(std::string_view typeName) {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    const auto found = shared.types.find(typeName);
    if (found == shared.types.end()) return std::nullopt;
    return found->second.info;
}

std::vector<std::string> IntentRegistry::typeNames() {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    std::vector<std::string> names;
    for (const auto& entry : shared.types) names.push_back(entry.first);
    return names;
}
