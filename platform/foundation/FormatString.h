#pragma once

#include <string>

// printf-style formatting into a string: formatString("%d:%02d", 3, 7) reads 3:07.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
