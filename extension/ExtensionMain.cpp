/*
 * Passes the bundle to main as a type, returning 0 whenever main returns.
 */
#include "extension/ExtensionMain.h"

#include "platform/widgetkit/WidgetBundle.h"
#include "widget/TovanaWidgetBundle.h"

int extensionMain() {
    WidgetBundle::main<TovanaWidgetBundle>();
    return 0;
}
