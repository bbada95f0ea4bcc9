#pragma once

#include "platform/foundation/URL.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One name, and optionally one value, of a URL's query.
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const URLQueryItem&) const = default;
};

// A URL taken apart into decoded pieces, or put together from them.
//
// Pieces are held decoded and are percent-encoded when the URL is built: a space in
// a query value becomes %20, and "&", "=", "+" and "#" inside a query item are
// encoded too, so that the item reads back as it was set.
struct URLComponents {
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::string path;
    // None writes no "?" at all; an empty list writes a lone "?".
    std::optional<std::vector<URLQueryItem>> queryItems;

    // The pieces of a URL, decoded; none when one of its escapes is malformed.
    static std::optional<URLComponents> fromURL(const URL& url);

    // The URL of these pieces; none without a valid scheme, or when a path that
    // follows a host does not start with "/".
    std::optional<URL> url() const;

    bool operator==(const URLComponents&) const = default;
};
