/*
 * Passes key and comment to NSLocalizedString on each call, caching nothing.
 */
#include "platform/appintents/LocalizedStringResource.h"

#include "platform/foundation/LocalizedString.h"

std::string LocalizedStringResource::localized() const {
    return NSLocalizedString(key, comment);
}
