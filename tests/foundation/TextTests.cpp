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
}

TEST(TextTests, InvalidUTF8IsKeptAsItsBytes) {
    EXPECT_EQ(canonicalForm("a\xFF"), "a\xFF");
    EXPECT_FALSE(canonicallyEquivalent("a\xFF", "a\xFE"));
}

}  // namespace
