#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Color.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"

#include <optional>

// The container background a widget asked for: drawn by the host behind the widget,
// filling its whole surface.
struct ContainerBackground {
    ContainerBackgroundPlacement placement = ContainerBackgroundPlacement::widget;
    Alignment alignment = Alignment::center;
    View content;
};

// What a view tree asks of the host rather than draws itself.
struct ViewPreferences {
    std::optional<URL> widgetURL;  // a tap outside any button opens it
    std::optional<ContainerBackground> containerBackground;
    std::optional<Color> activityBackgroundTint;               // none: the system's own background
    std::optional<Color> activitySystemActionForegroundColor;  // none: the system's own colour
};

// Reads the preferences of a tree, evaluating environment readers in the given
// environment as modified on the way down. Where a preference is set more than once,
// the outermost setting wins (the one nearest the root; at equal depth the first in
// document order), so a container cannot be overridden by a view inside it. A setting
// of none counts as a setting. Geometry readers are not evaluated: their content
// depends on a size only layout knows, and preferences belong outside them.
ViewPreferences readPreferences(const View& view, const EnvironmentValues& environment = {});
