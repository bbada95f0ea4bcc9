#pragma once

#include "platform/foundation/Expected.h"
#include "platform/foundation/URL.h"

#include <string>

// The container a host app writes into: `folder` when one is given (made when missing,
// and the app group pointed at it for this process), else the app group's own, made
// when the group has none yet, as installing an app does. The extension never calls
// this: it only reads what the app left. The container is made (or found and made)
// private to the user, 0700, when it is the user's.
Expected<URL> prepareAppGroupContainer(const std::string& folder);
