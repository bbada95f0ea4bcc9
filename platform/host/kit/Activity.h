#pragma once

#include "platform/activitykit/ActivityAttributes.h"
#include "platform/foundation/Expected.h"
#include "platform/host/kit/ActivityRegistry.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

enum class ActivityState { active, ended };

// The name under which the host finds an attributes type: its own attributesTypeName
// when it declares one, else its C++ name ("PlaybackActivityAttributes").
template <class Attributes>
std::string activityAttributesTypeName() {
    if constexpr (requires { Attributes::attributesTypeName; }) {
        return std::string(Attributes::attributesTypeName);
    } else {
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> name(
            abi::__cxa_demangle(typeid(Attributes).name(), nullptr, nullptr, &status), std::free);
        return status == 0 && name ? std::string(name.get()) : std::string(typeid(Attributes).name());
    }
}

// A Live Activity the app started: the app requests it with its attributes and a
// first content state, updates the state while it runs and ends it. The records go
// to the widget host in their JSON encoding; the kit keeps the last state for a host
// that restarts (see ActivityRegistry).
//
// Copies are handles on the same activity. Usable from any thread; request() waits
// a moment for the host's answer, the others do not wait.
template <ActivityAttributes Attributes>
class Activity {
public:
    using ContentState = typename Attributes::ContentState;

    // Starts an activity. Fails when a record is too large to send or the host
    // refuses it; a host that is not running yet is told when it connects.
    static Expected<Activity> request(const Attributes& attributes, const ContentState& content) {
        auto id = ActivityRegistry::shared().request(activityAttributesTypeName<Attributes>(),
                                                     attributes.encode(), content.encode());
        if (!id) return id.error();
        return Activity(std::move(*id), attributes);
    }

    // The running activities of this attributes type.
    static std::vector<Activity> activities() {
        std::vector<Activity> result;
        for (auto& record : ActivityRegistry::shared().records(activityAttributesTypeName<Attributes>()))
            if (auto attributes = Attributes::decode(record.attributes))
                result.push_back(Activity(record.activityId, std::move(*attributes)));
        return result;
    }

    const std::string& id() const { return m_id; }
    const Attributes& attributes() const { return m_attributes; }

    ActivityState activityState() const {
        return ActivityRegistry::shared().record(m_id) ? ActivityState::active : ActivityState::ended;
    }
    // The last content state sent, while the activity runs.
    std::optional<ContentState> content() const {
        auto record = ActivityRegistry::shared().record(m_id);
        if (!record) return std::nullopt;
        auto state = ContentState::decode(record->contentState);
        if (!state) return std::nullopt;
        return std::move(*state);
    }

    Status update(const ContentState& content) {
        return ActivityRegistry::shared().update(m_id, content.encode());
    }

    // Ends the activity, with a final state when one is given.
    Status end(const std::optional<ContentState>& content = std::nullopt) {
        return ActivityRegistry::shared().end(m_id,
                                              content ? std::optional(content->encode()) : std::nullopt);
    }

private:
    Activity(std::string id, Attributes attributes)
        : m_id(std::move(id)), m_attributes(std::move(attributes)) {}

    std::string m_id;
    Attributes m_attributes;
};
