/*
 * Hands the widget bundle over as a type, building no instance here.
 */
#include "extension/ExtensionMain.h"

#include "extension/TovanaWidgetBundle.h"
#include "platform/widgetkit/WidgetBundle.h"

int extensionMain() {
    WidgetBundle::main<TovanaWidgetBundle>();
    return 0;
}
