#include "widget/TovanaWidgetView.h"

#include "shared/WidgetShared.h"
#include "widget/WidgetLayouts.h"
#include "widget/WidgetPalette.h"

#include <memory>

View TovanaWidgetView::familyContent(WidgetFamily family) const {
    switch (family) {
        case WidgetFamily::systemMedium:
            return Group({mediumLayout(entry)});
        case WidgetFamily::systemLarge:
            return Group({largeLayout(entry)});
        default:
            return Group({smallLayout(entry)});
    }
}

View TovanaWidgetView::body() const {
    const WidgetPalette palette(entry.state.dark);
    // The family is the environment's where the tree is drawn, so the layout is chosen
    // there; the reader keeps its own copy of the view for that, shared by the reader's
    // copies rather than copied again with each (a title can be long).
    auto view = std::make_shared<const TovanaWidgetView>(*this);
    return EnvironmentReader([view](const EnvironmentValues& environment) {
               return view->familyContent(environment.widgetFamily);
           })
        .containerBackground(ContainerBackgroundPlacement::widget, Alignment::center, View(palette.bg))
        .widgetURL(WidgetShared::playerURL(entry.state.id));
}
