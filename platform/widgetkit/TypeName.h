#pragma once

#include <string>
#include <typeinfo>

// The readable name of a type, as the compiler spells it in source:
// "PlaybackActivityAttributes", "(anonymous namespace)::TestAttributes".
std::string demangledTypeName(const std::type_info& type);
