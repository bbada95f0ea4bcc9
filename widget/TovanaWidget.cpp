/*
 * Joins provider and view: the provider is built without an explainer, so its fallbacks go
 * unreported, and each entry becomes a fresh TovanaWidgetView whose body is what gets drawn.
 */
#include "widget/TovanaWidget.h"

#include "widget/TovanaWidgetView.h"

StaticConfiguration<TovanaProvider> TovanaWidget::body() const {
    return StaticConfiguration<TovanaProvider>(
               std::string(kind), TovanaProvider(),
               [](const TovanaEntry& entry) { return TovanaWidgetView{entry}.body(); })
        .configurationDisplayName(Text(LocalizedStringKey{"Tovana · 继续收听"}))
        .description(Text(LocalizedStringKey{"显示上次听到的节目与进度，点一下接着听"}))
        .supportedFamilies(
            {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge});
}
