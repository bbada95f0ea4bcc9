/*
 * Keeps a URL as a single string and works out its parts on demand: the accessors split the text
 * afresh into views and return copies of what they need. Text from outside comes in through
 * string(), which checks it character by character. The two builders that make a URL from a path
 * or a component percent-encode their input instead and skip that check. The split relies on this,
 * since it looks for a colon without testing that there is one.
 */
#include "platform/foundation/URL.h"

#include "platform/foundation/PercentEncoding.h"

#include <filesystem>
#include <system_error>

namespace {

// The parts of an absolute URL, as views into its text.
struct Parts {
    // These views point into the text given to split(), so they must not outlive it. An optional
    // part tells "absent" from "empty": "a:b?" has an empty query, "a:b" has none.
    std::string_view scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

bool isSchemeCharacter(char c, bool first) {
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Printable ASCII without the characters a URL never holds unencoded.
bool isURLCharacter(char c) {
    // Bytes of a multi-byte UTF-8 character are refused whether char is signed or not: they are
    // then either negative or above 0x7F.
    if (c <= 0x20 || c >= 0x7F) return false;
    switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return false;
        default:
            return true;
    }
}

// The number of characters before the first colon. None when there is no colon, when nothing
// precedes it, or when a character before it may not stand in a scheme, so "/a:b" fails at its
// slash.
std::optional<std::size_t> schemeLength(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] != ':') {
        if (!isSchemeCharacter(text[i], i == 0)) return std::nullopt;
        ++i;
    }
    if (i == 0 || i == text.size()) return std::nullopt;
    return i;
}

// Splits text that URL::string has accepted.
Parts split(std::string_view text) {
    Parts parts;
    const std::size_t colon = text.find(':');
    parts.scheme = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);

    // The fragment is cut off before the query is looked for, because a "?" behind the "#" belongs
    // to the fragment: "a:b#c?d" has the fragment "c?d" and no query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        parts.authority = rest.substr(0, slash);
        // An empty path still points just behind the authority, where a new component goes.
        rest = rest.substr(slash == std::string_view::npos ? rest.size() : slash);
    }
    parts.path = rest;
    return parts;
}

}  // namespace

std::optional<URL> URL::string(std::string_view text) {
    if (!schemeLength(text)) return std::nullopt;
    bool seenFragment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!isURLCharacter(c)) return std::nullopt;
        // Both digits must lie inside the text before they are read: in "a:%4" the escape starts
        // at 2, and 4 is already the size.
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
            return std::nullopt;
        if (c == '#') {
            if (seenFragment) return std::nullopt;
            seenFragment = true;
        }
    }
    return URL(std::string(text));
}

URL URL::fileURL(std::string_view path) {
    std::string absolute(path);
    if (absolute.empty() || absolute.front() != '/') {
        std::error_code error;
        const auto base = std::filesystem::current_path(error);
        // An empty path becomes the working directory itself. When that directory can't be read,
        // the path is taken from the root instead of failing.
        absolute = (error ? std::filesystem::path("/") : base) / std::filesystem::path(absolute);
    }
    return URL("file://" + percentEncode(absolute, URLCharacterSet::path));
}

std::string URL::scheme() const {
    return std::string(split(m_text).scheme);
}

std::optional<std::string> URL::host() const {
    const auto authority = split(m_text).authority;
    if (!authority) return std::nullopt;
    std::string_view host = *authority;
    // Drops any user information first, since it may hold a colon of its own: "me:pw@h:80" becomes
    // "h:80", and then "h".
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    // A port follows the last colon, unless that colon is inside a bracketed IPv6 address.
    if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        const auto bracket = host.rfind(']');
        if (bracket == std::string_view::npos || bracket < colon) host = host.substr(0, colon);
    }
    if (host.empty()) return std::nullopt;
    return percentDecode(host).value_or(std::string(host));
}

std::string URL::percentEncodedPath() const {
    return std::string(split(m_text).path);
}

std::string URL::path() const {
    std::string path = percentDecode(split(m_text).path).value_or(percentEncodedPath());
    // "/tmp/c/" and "/tmp/c" name the same folder; the path is given without the slash.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::optional<std::string> URL::query() const {
    const auto query = split(m_text).query;
    if (!query) return std::nullopt;
    return std::string(*query);
}

std::optional<std::string> URL::fragment() const {
    const auto fragment = split(m_text).fragment;
    if (!fragment) return std::nullopt;
    return std::string(*fragment);
}

bool URL::isFileURL() const {
    const std::string name = scheme();
    if (name.size() != 4) return false;
    // Setting bit 0x20 turns an upper-case letter into lower case, so "FILE" matches too.
    for (std::size_t i = 0; i < 4; ++i)
        if ((name[i] | 0x20) != "file"[i]) return false;
    return true;
}

URL URL::appendingPathComponent(std::string_view component) const {
    while (component.starts_with('/')) component.remove_prefix(1);
    if (component.empty()) return *this;

    const Parts parts = split(m_text);
    // Everything up to the end of the path stays; the query and fragment move behind the new component.
    const std::size_t pathEnd =
        static_cast<std::size_t>(parts.path.data() + parts.path.size() - m_text.data());
    std::string text = m_text.substr(0, pathEnd);
    const bool needsSeparator = parts.path.empty() ? parts.authority.has_value() : parts.path.back() != '/';
    if (needsSeparator) text.push_back('/');
    text += percentEncode(component, URLCharacterSet::path);
    text += m_text.substr(pathEnd);
    return URL(std::move(text));
}
