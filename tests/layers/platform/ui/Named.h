#pragma once

#include <string_view>

// The layer check must name the line below: the platform knows no application's name.
inline constexpr std::string_view folder = "tovana";
