#pragma once

#include "platform/widgetkit/WidgetConfiguration.h"

#include <concepts>

// A widget: a value whose body() is its configuration (StaticConfiguration,
// ActivityConfiguration, or anything else that converts to a WidgetConfiguration).
// The extension's widgets derive from Widget to say what they are; the host asks for
// the body when it needs it, so a body is built afresh on each call.
struct Widget {};

template <class W>
concept WidgetType = requires(const W& widget) {
    { widget.body() } -> std::convertible_to<WidgetConfiguration>;
};
