#pragma once

#include "platform/ui/ViewQuery.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

// Include this in a test that queries view trees: a look-up that finds nothing (or
// more than one node where one was asked for) then fails the running test with the
// matcher's description and the dump of the node that was searched.
inline const bool viewQueryFailuresFailTests = [] {
    setViewQueryFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
    return true;
}();

// Failed expectations on a queried node print its dump.
inline void PrintTo(const NodeQuery& node, std::ostream* os) {
    *os << node.describe();
}
