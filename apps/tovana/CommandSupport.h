#pragma once

#include "platform/foundation/Expected.h"
#include "platform/foundation/JSON.h"
#include "platform/host/DeviceProfile.h"
#include "platform/host/WidgetHost.h"
#include "platform/widgetkit/WidgetConfiguration.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What several subcommands do alike.

// Points the app group's container at a folder, for this process only (--container).
void useContainerFolder(const std::string& folder);

// Reads a whole file as JSON; `what` names it in the error ("attributes", "content state").
Expected<JSON> readJSONFile(const std::string& path, const std::string& what);

// Starts the extension through its entry, as the widget host does, and returns its widgets.
Expected<std::vector<WidgetConfiguration>> startTheExtension();

// The device profile of that name; none, after telling the user on stderr which there are.
const DeviceProfile* deviceProfileNamed(const std::string& name, const std::string& command);

// Starts the widget host on the extension's entry, telling `log` what it does.
Expected<std::unique_ptr<WidgetHost>> startWidgetHost(const std::string& runtimeDirectory,
                                                      const DeviceProfile* profile,
                                                      std::function<void(const std::string&)> log);
