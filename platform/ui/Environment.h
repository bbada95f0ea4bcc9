#pragma once

#include "platform/foundation/Date.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

#include <optional>

enum class TextAlignment { leading, center, trailing };
enum class ProgressViewStyle { automatic, linear, circular };
enum class ButtonStyle { automatic, plain };

// The sizes a home-screen widget can be drawn in.
enum class WidgetFamily {
    systemSmall,
    systemMedium,
    systemLarge,
    systemExtraLarge,
    accessoryCircular,
    accessoryRectangular,
    accessoryInline,
};

// Values that flow down the view tree: a modifier sets one for its whole subtree,
// and the nearest setting wins. The layout engine resolves them per node.
struct EnvironmentValues {
    Font font = Font::body();
    // The primary foreground; none means the host's default (black on light surfaces).
    std::optional<Color> foregroundStyle;
    std::optional<Color> tint;
    std::optional<int> lineLimit;
    TextAlignment multilineTextAlignment = TextAlignment::leading;
    ButtonStyle buttonStyle = ButtonStyle::automatic;
    ProgressViewStyle progressViewStyle = ProgressViewStyle::automatic;
    WidgetFamily widgetFamily = WidgetFamily::systemSmall;
    // The instant the frame is drawn for. Views never read a clock: the host lays a
    // tree out for an instant and sets it here, and a view whose values start at the
    // current instant (a countdown) reads it through an environment reader.
    Date date{};

    bool operator==(const EnvironmentValues&) const = default;
};
