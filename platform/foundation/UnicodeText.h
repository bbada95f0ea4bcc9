#pragma once

#include <string>
#include <string_view>

// The canonical composed form (NFC) of UTF-8 text: "e" followed by a combining acute
// accent becomes the single "é". Text that is not valid UTF-8 is returned unchanged,
// so two different invalid byte strings never become equal.
std::string canonicalForm(std::string_view text);

// Whether two texts are canonically equivalent: they show the same characters even
// when one holds them precomposed and the other decomposed.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

// Whether a code point is pictographic (Unicode's Extended_Pictographic): the
// characters emoji are made of, whether or not they show as emoji by default.
bool isPictographic(char32_t codePoint);
