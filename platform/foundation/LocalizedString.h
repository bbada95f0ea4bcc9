#pragma once

#include <string>
#include <string_view>
#include <vector>

// Looks a fixed text up in the program's string table.
//
// The key is the text in the source language; the comment is for translators and
// does not take part in the look-up. Where the table has no translation for the
// key, the key itself is the text.
std::string NSLocalizedString(std::string_view key, std::string_view comment = {});

// The translation of a key with placeholders ("-%@"), the placeholders then filled
// with the arguments in order: "-%@" with "12:34" reads -12:34.
std::string localizedFormat(std::string_view key, const std::vector<std::string>& arguments);
