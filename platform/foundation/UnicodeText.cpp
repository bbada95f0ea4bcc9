#include "platform/foundation/UnicodeText.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

// utf8proc rather than ICU: the composed form is all this needs, and ICU's library cost
// every process about 0.5 MB of resident pages at start, and made the programs keep the
// shared C++ runtime (see tovana_static_cxx_runtime).

std::string canonicalForm(std::string_view text) {
    utf8proc_uint8_t* composed = nullptr;
    // With a length given, NUL is an ordinary character; invalid UTF-8 fails the call.
    const utf8proc_ssize_t length = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
        &composed, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(composed, &std::free);
    if (length < 0) return std::string(text);
    return std::string(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(length));
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    return a == b || canonicalForm(a) == canonicalForm(b);
}

bool isPictographic(char32_t codePoint) {
    if (codePoint > 0x10FFFF) return false;
    const int boundary = utf8proc_get_property(static_cast<utf8proc_int32_t>(codePoint))->boundclass;
    return boundary == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC || boundary == UTF8PROC_BOUNDCLASS_E_ZWG;
}
