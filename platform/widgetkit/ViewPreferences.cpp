#include "platform/widgetkit/ViewPreferences.h"

#include "platform/ui/ViewEnvironment.h"

#include <utility>
#include <vector>

namespace {

struct Pending {
    View view;
    EnvironmentValues environment;
};

struct Reader {
    ViewPreferences preferences;
    bool hasBackgroundTint = false;
    bool hasActionColor = false;

    // Records what one node sets, unless something nearer the root set it already.
    void record(const ViewNode& node) {
        if (const auto* url = std::get_if<WidgetURLModifier>(&node.content)) {
            if (!preferences.widgetURL) preferences.widgetURL = url->url;
        } else if (const auto* background = std::get_if<ContainerBackgroundModifier>(&node.content)) {
            if (!preferences.containerBackground)
                preferences.containerBackground =
                    ContainerBackground{background->placement, background->alignment, background->content};
        } else if (const auto* tint = std::get_if<ActivityBackgroundTintModifier>(&node.content)) {
            if (!std::exchange(hasBackgroundTint, true)) preferences.activityBackgroundTint = tint->color;
        } else if (const auto* color =
                       std::get_if<ActivitySystemActionForegroundColorModifier>(&node.content)) {
            if (!std::exchange(hasActionColor, true))
                preferences.activitySystemActionForegroundColor = color->color;
        }
    }
};

// The views one level further from the root, each with the environment it sees.
void expand(const Pending& pending, std::vector<Pending>& next) {
    const ViewNode& node = pending.view.node();
    EnvironmentValues inner = pending.environment;
    applyEnvironmentModifier(node, inner);
    for (const View& child : node.children) next.push_back({child, inner});
    // The views that modifiers carry see the environment outside the modifier.
    if (const auto* background = std::get_if<BackgroundModifier>(&node.content))
        next.push_back({background->content, pending.environment});
    else if (const auto* overlay = std::get_if<OverlayModifier>(&node.content))
        next.push_back({overlay->content, pending.environment});
    else if (const auto* reader = std::get_if<EnvironmentReaderElement>(&node.content)) {
        if (reader->content) next.push_back({reader->content(pending.environment), pending.environment});
    }
}

}  // namespace

ViewPreferences readPreferences(const View& view, const EnvironmentValues& environment) {
    // Breadth first, so that the first setting met is the outermost one.
    Reader reader;
    std::vector<Pending> level{{view, environment}};
    while (!level.empty()) {
        std::vector<Pending> next;
        for (const Pending& pending : level) {
            reader.record(pending.view.node());
            expand(pending, next);
        }
        level = std::move(next);
    }
    return reader.preferences;
}
