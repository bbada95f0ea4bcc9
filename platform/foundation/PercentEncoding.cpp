/*
 * Percent-encodes text byte by byte for a given part of a URL, and decodes it again. Encoding
 * keeps the characters the chosen set allows and writes every other byte as "%" and two uppercase
 * hex digits; decoding accepts either case and fails as a whole on a malformed escape.
 */
#include "platform/foundation/PercentEncoding.h"

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(unsigned char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

bool isAllowed(unsigned char c, URLCharacterSet set) {
    if (isUnreserved(c)) return true;
    switch (set) {
        case URLCharacterSet::host:
            return isSubDelimiter(c);
        case URLCharacterSet::path:
            return isSubDelimiter(c) || c == ':' || c == '@' || c == '/';
        case URLCharacterSet::queryItem:
            // These three are sub-delimiters too, so they must be refused before the general test
            // below; left bare, they could be read as separators or as a space within a query.
            if (c == '&' || c == '=' || c == '+') return false;
            return isSubDelimiter(c) || c == ':' || c == '@' || c == '/' || c == '?';
    }
    return false;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string percentEncode(std::string_view text, URLCharacterSet allowed) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Bytes above 127 may be negative as char, which would make the shift below index outside
        // digits. As unsigned, 0xE9 gives 14 and 9, hence "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (isAllowed(c, allowed)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0xF]);
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie within the text: "%4" has size 2, so 0 + 2 >= 2 fails it, while
        // "%41" passes and gives 4 * 16 + 1 = 65, "A".
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}
