/*
 * Checks that lookups follow the LANGUAGE variable, fall back to the key and fill placeholders.
 * The variable belongs to the whole process, so the tests change it through setLanguage and the
 * fixture puts the earlier value back afterwards.
 */
#include "platform/foundation/LocalizedString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

// gettext caches translations by locale, not by LANGUAGE; a program that changes
// LANGUAGE while running bumps this counter to drop the cache.
extern "C" int _nl_msg_cat_cntr;

namespace {

// A null language removes the variable, which is not the same as setting it to an empty string.
void setLanguage(const char* language) {
    if (language)
        ::setenv("LANGUAGE", language, 1);
    else
        ::unsetenv("LANGUAGE");
    ++_nl_msg_cat_cntr;
}

// Sets LANGUAGE for one test and restores it after.
class LocalizedStringTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string because a later setenv may invalidate the pointer that getenv
        // returned.
        if (const char* value = std::getenv("LANGUAGE")) saved = value;
    }
    void TearDown() override { setLanguage(saved ? saved->c_str() : nullptr); }
    // Stays empty if LANGUAGE was unset, so that TearDown unsets it again.
    std::optional<std::string> saved;
};

TEST_F(LocalizedStringTests, ShowsTheEnglishCatalogWhenAsked) {
    setLanguage("en");
    EXPECT_EQ(NSLocalizedString("挑一集开始听", "卡片空态标题"), "Pick an episode to start");
    EXPECT_EQ(NSLocalizedString("Tovana · 继续收听"), "Tovana · Continue Listening");
    EXPECT_EQ(NSLocalizedString("直播", "直播流没有时间轴"), "Live");
}

TEST_F(LocalizedStringTests, ShowsTheKeyWithoutATranslation) {
    setLanguage("en");
    EXPECT_EQ(NSLocalizedString("没有这条翻译"), "没有这条翻译");
    EXPECT_EQ(NSLocalizedString(""), "");

    setLanguage("xx");
    EXPECT_EQ(NSLocalizedString("挑一集开始听"), "挑一集开始听");
    setLanguage(nullptr);
    EXPECT_EQ(NSLocalizedString("挑一集开始听"), "挑一集开始听");
}

TEST_F(LocalizedStringTests, FillsPlaceholdersInOrder) {
    setLanguage(nullptr);
    EXPECT_EQ(localizedFormat("-%@", {"12:34"}), "-12:34");
    setLanguage("en");
    EXPECT_EQ(localizedFormat("-%@", {"12:34"}), "-12:34");
    EXPECT_EQ(localizedFormat("%@ / %@ (100%%)", {"1", "2"}), "1 / 2 (100%)");
    // With fewer arguments than placeholders, the second %@ becomes empty text and the words
    // around it stay.
    EXPECT_EQ(localizedFormat("%@ und %@", {"nur eins"}), "nur eins und ");
}

}  // namespace
