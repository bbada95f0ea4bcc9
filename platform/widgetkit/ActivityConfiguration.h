#pragma once

#include "platform/activitykit/ActivityAttributes.h"
#include "platform/foundation/Expected.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/ActivityViewContext.h"
#include "platform/widgetkit/DynamicIsland.h"
#include "platform/widgetkit/TypeName.h"
#include "platform/widgetkit/WidgetConfiguration.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <typeinfo>
#include <utility>

// ActivityConfiguration(for:content:dynamicIsland:): a Live Activity for one attributes
// type, with the builder of its lock-screen presentation and that of its Dynamic
// Island. The system calls both with the latest content state and the attributes.
//
//     ActivityConfiguration<PlaybackActivityAttributes>(
//         [](const auto& context) { return LockScreenView{context.state}.body(); },
//         [](const auto& context) { return playbackDynamicIsland(context); });
template <ActivityAttributes Attributes>
class ActivityConfiguration {
public:
    using Context = ActivityViewContext<Attributes>;
    using Content = std::function<View(const Context&)>;
    using Island = std::function<DynamicIsland(const Context&)>;

    ActivityConfiguration(Content content, Island dynamicIsland)
        : m_content(std::move(content)), m_dynamicIsland(std::move(dynamicIsland)) {}

    View content(const Context& context) const { return m_content ? m_content(context) : View(); }
    DynamicIsland dynamicIsland(const Context& context) const {
        return m_dynamicIsland ? m_dynamicIsland(context) : DynamicIsland({}, {}, {}, {});
    }

    // The host's view of this configuration (WidgetConfiguration.h): the records come
    // in their keyed JSON form and are decoded strictly through the attributes type.
    AnyActivityConfiguration erased() const {
        ActivityConfiguration configuration = *this;
        return AnyActivityConfiguration(
            demangledTypeName(typeid(Attributes)),
            [configuration](const nlohmann::json& attributesJSON,
                            const nlohmann::json& stateJSON) -> Expected<ActivityPresentation> {
                Expected<Attributes> attributes = Attributes::decode(attributesJSON);
                if (!attributes)
                    return Error{"The activity's attributes do not decode: " + attributes.error().message};
                Expected<typename Attributes::ContentState> state =
                    Attributes::ContentState::decode(stateJSON);
                if (!state)
                    return Error{"The activity's content state does not decode: " + state.error().message};
                const Context context{std::move(state).value(), std::move(attributes).value()};
                return ActivityPresentation{configuration.content(context),
                                            configuration.dynamicIsland(context)};
            });
    }

private:
    Content m_content;
    Island m_dynamicIsland;
};
