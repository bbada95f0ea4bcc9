#pragma once

#include "platform/widgetkit/Widget.h"
#include "platform/widgetkit/WidgetConfiguration.h"

#include <tuple>
#include <utility>
#include <vector>

// A fixed sequence of widgets, as a bundle's body lists them: TupleWidget(A(), B()).
template <WidgetType... Widgets>
class TupleWidget {
public:
    explicit TupleWidget(Widgets... widgets) : m_widgets(std::move(widgets)...) {}

    // The widgets' bodies, in the order the widgets were given.
    std::vector<WidgetConfiguration> configurations() const {
        std::vector<WidgetConfiguration> result;
        std::apply(
            [&](const auto&... widget) { (result.push_back(WidgetConfiguration(widget.body())), ...); },
            m_widgets);
        return result;
    }

    const std::tuple<Widgets...>& widgets() const { return m_widgets; }

private:
    std::tuple<Widgets...> m_widgets;
};
