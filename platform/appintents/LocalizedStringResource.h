#pragma once

#include <string>

// A fixed text that the system resolves in the program's string table when it shows
// it: the key is the text in the source language, and it is the text itself where
// the table has no translation. The comment is for translators.
struct LocalizedStringResource {
    std::string key;
    std::string comment;

    LocalizedStringResource(const char* key) : key(key) {}  // NOLINT: a literal stands for its resource
    explicit LocalizedStringResource(std::string key, std::string comment = {})
        : key(std::move(key)), comment(std::move(comment)) {}

    // The text as the string table gives it.
    std::string localized() const;

    bool operator==(const LocalizedStringResource&) const = default;
};
