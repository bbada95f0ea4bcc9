/*
 * Converts between a URL and its decoded pieces. Reading splits the encoded text first and decodes
 * the pieces afterwards, so an encoded "&" or "=" inside an item is not taken for a separator.
 * Writing goes the other way: it encodes the pieces, joins them with plain separators and hands
 * the result to URL::string for the final check.
 */
#include "platform/foundation/URLComponents.h"

#include "platform/foundation/PercentEncoding.h"

namespace {

// The caller can set the scheme to anything, and URL::string alone would not catch "a:b": it would
// read "a" as the scheme and the rest as path.
bool isValidScheme(std::string_view scheme) {
    if (scheme.empty()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = scheme[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!alpha && (i == 0 || !other)) return false;
    }
    return true;
}

std::optional<std::vector<URLQueryItem>> decodeQuery(std::string_view query) {
    std::vector<URLQueryItem> items;
    // A lone "?" gives an empty list. Without this return the loop would run once and add an item
    // without a name.
    if (query.empty()) return items;
    std::size_t start = 0;
    // The bound includes the size itself, so that "a&" yields a second, empty item behind its last
    // "&".
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view item = query.substr(start, end - start);
        // Only the first "=" divides the item: "a=b=c" has the value "b=c". "a=" has an empty
        // value, while "a" has none.
        const std::size_t equals = item.find('=');
        auto name = percentDecode(item.substr(0, equals));
        if (!name) return std::nullopt;
        std::optional<std::string> value;
        if (equals != std::string_view::npos) {
            value = percentDecode(item.substr(equals + 1));
            if (!value) return std::nullopt;
        }
        items.push_back({std::move(*name), std::move(value)});
        start = end + 1;
    }
    return items;
}

}  // namespace

std::optional<URLComponents> URLComponents::fromURL(const URL& url) {
    URLComponents components;
    components.scheme = url.scheme();
    components.host = url.host();
    // Decodes the path as written, since URL::path() would drop a trailing slash and hide a
    // malformed escape.
    auto path = percentDecode(url.percentEncodedPath());
    if (!path) return std::nullopt;
    components.path = std::move(*path);
    if (const auto query = url.query()) {
        components.queryItems = decodeQuery(*query);
        if (!components.queryItems) return std::nullopt;
    }
    return components;
}

std::optional<URL> URLComponents::url() const {
    if (!scheme || !isValidScheme(*scheme)) return std::nullopt;
    std::string text = *scheme + ":";
    if (host) {
        if (!path.empty() && !path.starts_with('/')) return std::nullopt;
        text += "//" + percentEncode(*host, URLCharacterSet::host);
    } else if (path.starts_with("//")) {
        // Without a host, a path opening with "//" would read back as an authority.
        return std::nullopt;
    }
    text += percentEncode(path, URLCharacterSet::path);
    if (queryItems) {
        text.push_back('?');
        for (std::size_t i = 0; i < queryItems->size(); ++i) {
            const URLQueryItem& item = (*queryItems)[i];
            if (i > 0) text.push_back('&');
            text += percentEncode(item.name, URLCharacterSet::queryItem);
            if (item.value) text += "=" + percentEncode(*item.value, URLCharacterSet::queryItem);
        }
    }
    return URL::string(text);
}
