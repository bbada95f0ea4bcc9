#pragma once

#include "platform/foundation/Expected.h"
#include "platform/foundation/JSON.h"
#include "platform/widgetkit/WidgetConfiguration.h"

#include <string>
#include <vector>

// What several subcommands do alike.

// Points the app group's container at a folder, for this process only (--container).
void useContainerFolder(const std::string& folder);

// Reads a whole file as JSON; `what` names it in the error ("attributes", "content state").
Expected<JSON> readJSONFile(const std::string& path, const std::string& what);

// Starts the extension through its entry, as the widget host does, and returns its widgets.
Expected<std::vector<WidgetConfiguration>> startTheExtension();
