// Built into every test program: the platform names its folders and variables after the
// programs' application, as each program's main sets it (TOVANA_GROUP_CONTAINERS,
// TOVANA_RUNTIME_DIR, the "tovana" catalogs).

#include "platform/foundation/ApplicationIdentity.h"
#include "shared/WidgetShared.h"

namespace {

[[maybe_unused]] const bool identified = [] {
    setApplicationIdentity(WidgetShared::application);
    return true;
}();

}  // namespace
