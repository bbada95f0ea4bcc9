#pragma once

#include "platform/foundation/Expected.h"
#include "platform/widgetkit/WidgetConfiguration.h"

#include <vector>

// How the host starts a widget extension and receives its widgets.
//
// The extension provides one entry function, `int extensionMain()`, which calls
// WidgetBundle::main<Bundle>() and returns 0. The host calls startExtension with that
// function: while the entry runs, WidgetBundle::main hands the bundle's widget
// configurations to the start in progress on the same thread, and startExtension
// returns them in the bundle's order once the entry has returned.
//
// The extension keeps no loop of its own: after the start, the host calls into the
// configurations it was given.
using ExtensionEntry = int (*)();

// Fails when the entry returns anything but 0, hands over no bundle, or hands over
// more than one.
Expected<std::vector<WidgetConfiguration>> startExtension(ExtensionEntry entry);

// Called by WidgetBundle::main. Outside a start (an entry function called directly,
// with no host waiting) there is nobody to hand the widgets to, and they are dropped.
void handOverWidgets(std::vector<WidgetConfiguration> widgets);
