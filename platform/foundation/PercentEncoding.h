#pragma once

#include <optional>
#include <string>
#include <string_view>

// The character sets a URL builder leaves unencoded, one per part of a URL.
enum class URLCharacterSet {
    // unreserved and sub-delimiters: what a host name may hold as it is.
    host,
    // What one path component may hold; "/" stays, so "a/b" appends two levels.
    path,
    // What a query item's name or value may hold. "&", "=", "+" and "#" are left out
    // although a query may hold them: inside an item they would split or end it.
    queryItem,
};

// Percent-encodes every byte outside the set: a space becomes %20, "é" becomes %C3%A9.
std::string percentEncode(std::string_view text, URLCharacterSet allowed);

// Decodes %XX escapes; none when an escape is malformed ("%4", "%zz").
std::optional<std::string> percentDecode(std::string_view text);
