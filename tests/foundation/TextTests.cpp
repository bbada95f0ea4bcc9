#include "platform/foundation/FormatString.h"
#include "platform/foundation/UnicodeText.h"

#include <gtest/gtest.h>

namespace {

TEST(TextTests, FormatsLikePrintf) {
    EXPECT_EQ(formatString("%d:%02d", 12, 5), "12:05");
    EXPECT_EQ(formatString("%d:%02d:%02d", 1, 0, 9), "1:00:09");
    EXPECT_EQ(formatString("%s", ""), "");
    EXPECT_EQ(formatString("%s", std::string(5000, 'x').c_str()).size(), 5000u);
}

TEST(TextTests, ComposedAndDecomposedTextsAreEquivalent) {
    const std::string composed = "Caf\xC3\xA9";     // é as one code point
    const std::string decomposed = "Cafe\xCC\x81";  // e + combining acute accent
    EXPECT_TRUE(canonicallyEquivalent(composed, decomposed));
    EXPECT_EQ(canonicalForm(decomposed), composed);
    EXPECT_FALSE(canonicallyEquivalent("Cafe", composed));
    EXPECT_TRUE(canonicallyEquivalent("第 12 集", "第 12 集"));
    // Compatibility forms are not canonical ones: the ligature stays distinct.
    EXPECT_FALSE(canonicallyEquivalent("\xEF\xAC\x81", "fi"));
    // Marks below and above in either order, Hangul jamo and a NUL inside the text.
    EXPECT_TRUE(canonicallyEquivalent("q\xCC\xA3\xCC\x87", "q\xCC\x87\xCC\xA3"));
    EXPECT_EQ(canonicalForm("\xE1\x84\x80\xE1\x85\xA1"), "\xEA\xB0\x80");  // ᄀ + ᅡ = 가
    EXPECT_EQ(canonicalForm(std::string("e\xCC\x81\0e\xCC\x81", 7)), std::string("\xC3\xA9\0\xC3\xA9", 5));
}

TEST(TextTests, InvalidUTF8IsKeptAsItsBytes) {
    EXPECT_EQ(canonicalForm("a\xFF"), "a\xFF");
    EXPECT_FALSE(canonicallyEquivalent("a\xFF", "a\xFE"));
    EXPECT_EQ(canonicalForm("e\xCC\x81\xED\xA0\x80"), "e\xCC\x81\xED\xA0\x80");  // a surrogate
}

}  // namespace
