#pragma once

#include <optional>
#include <string>
#include <string_view>

// An absolute URL, kept as its percent-encoded text.
//
// File URLs ("file:///home/me/a b.json" is held as file:///home/me/a%20b.json) stand
// for paths on this machine; path() gives the decoded path back.
class URL {
public:
    // Parses an absolute URL ("scheme:" followed by the rest); none for text that is no URL.
    static std::optional<URL> string(std::string_view text);
    // The file URL of an absolute path (a relative path is taken from the working directory).
    static URL fileURL(std::string_view path);

    const std::string& absoluteString() const { return m_text; }
    std::string scheme() const;
    std::optional<std::string> host() const;
    // The decoded path: for file URLs, the file system path.
    std::string path() const;
    // The path as written, still percent-encoded ("/a%20b"); empty when there is none.
    std::string percentEncodedPath() const;
    // The query without its "?", still percent-encoded; none when there is no "?".
    std::optional<std::string> query() const;
    // The fragment without its "#"; none when there is no "#".
    std::optional<std::string> fragment() const;
    bool isFileURL() const;

    // The URL with one more path component, percent-encoded as needed ("a b" -> a%20b).
    // The component is appended as given: it is not normalised, so "../x" stays "../x".
    URL appendingPathComponent(std::string_view component) const;

    bool operator==(const URL&) const = default;

private:
    explicit URL(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};
