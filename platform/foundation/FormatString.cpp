/*
 * Formats in two passes: the first only measures, the second writes into a string of exactly that
 * length; a formatting error yields an empty string.
 */
#include "platform/foundation/FormatString.h"

#include <cstdarg>
#include <cstdio>

std::string formatString(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    // Measuring uses up its argument list, so it works on a copy.
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    }
    va_end(arguments);
    return text;
}
