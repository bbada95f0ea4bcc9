/*
 * Keeps one process-wide identity, which the setter overwrites in place and the lookups read
 * without a lock.
 */
#include "platform/foundation/ApplicationIdentity.h"

#include <utility>

namespace {

ApplicationIdentity& identity() {
    // Built on first use, so even static initializers find the defaults.
    static ApplicationIdentity current{"application", "APPLICATION"};
    return current;
}

}  // namespace

void setApplicationIdentity(ApplicationIdentity set) {
    identity() = std::move(set);
}

const ApplicationIdentity& applicationIdentity() {
    // A reference kept by a caller shows any later set.
    return identity();
}

std::string applicationVariable(std::string_view suffix) {
    return identity().environmentPrefix + "_" + std::string(suffix);
}
