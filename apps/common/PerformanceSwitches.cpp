/*
 * Reads the environment afresh on each call and matches exactly, so "OFF" switches nothing off.
 */
#include "apps/common/PerformanceSwitches.h"

#include <cstdlib>
#include <string_view>

bool switchedOff(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr) return false;
    const std::string_view text(value);
    return text == "off" || text == "0";
}
