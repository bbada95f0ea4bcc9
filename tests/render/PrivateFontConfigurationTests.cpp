#include "platform/render/PrivateFontConfiguration.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The set of links in use, as the folder's "current" file names it.
std::filesystem::path liveSet(const std::filesystem::path& folder) {
    std::string name = contents(folder / "current");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return folder / name;
}

bool knowsFamily(FcConfig* config, const char* family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    const bool found = set && set->nfont > 0;
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// The private configuration in a cache folder of the test's own; the process's own
// configuration is made current again afterwards.
class PrivateFontConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tovana-fonts-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        if (const char* cache = getenv("XDG_CACHE_HOME")) m_savedCache = cache;
        setenv("XDG_CACHE_HOME", m_root.c_str(), 1);
    }
    void TearDown() override {
        if (m_savedCache)
            setenv("XDG_CACHE_HOME", m_savedCache->c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        PrivateFontConfiguration::load();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::string m_root;
    std::optional<std::string> m_savedCache;
};

TEST_F(PrivateFontConfigurationTest, IsMadeOnceHoldsOnlyOurFamiliesAndIsMadeAgainWhenAFontChanges) {
    if (getenv("FONTCONFIG_FILE")) GTEST_SKIP() << "FONTCONFIG_FILE chooses the configuration";
    const std::filesystem::path folder = PrivateFontConfiguration::folder();
    EXPECT_EQ(folder, std::filesystem::path(m_root) / "tovana" / "fonts");

    FcConfig* config = PrivateFontConfiguration::load();
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(knowsFamily(config, "Inter"));
    EXPECT_TRUE(knowsFamily(config, "Noto Sans CJK SC"));
    // Faces of the collections for other languages are left out.
    EXPECT_FALSE(knowsFamily(config, "Noto Sans CJK JP"));
    EXPECT_FALSE(knowsFamily(config, "Noto Sans Arabic"));
    // The fallback beside it knows every installed font.
    FcConfig* all = PrivateFontConfiguration::loadFallback();
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(knowsFamily(all, "Noto Sans Arabic"));
    EXPECT_TRUE(knowsFamily(all, "Noto Sans CJK JP"));
    FcConfigDestroy(all);
    const std::filesystem::path first = liveSet(folder);
    const std::string manifest = contents(first / "files.txt");
    ASSERT_FALSE(manifest.empty());

    // A later process finds it as it was and makes nothing.
    ASSERT_NE(PrivateFontConfiguration::load(), nullptr);
    EXPECT_EQ(liveSet(folder), first);

    // A font file that no longer is what the set was made for (its size changed, as in
    // a package update) makes a new set; the old one stays for whoever still reads it.
    std::string stale = manifest;
    stale.insert(stale.find('\n') + 1, "1");
    std::ofstream(first / "files.txt") << stale;
    ASSERT_NE(PrivateFontConfiguration::load(), nullptr);
    EXPECT_NE(liveSet(folder), first);
    EXPECT_EQ(contents(liveSet(folder) / "files.txt"), manifest);
    EXPECT_TRUE(std::filesystem::exists(first / "faces"));

    // So does a folder of fonts that changed since (a font was installed in it).
    const std::filesystem::path second = liveSet(folder);
    const std::size_t folderLine = manifest.find("\nfolder ");
    ASSERT_NE(folderLine, std::string::npos);
    std::string installed = manifest;
    installed.replace(folderLine + 8, installed.find(' ', folderLine + 8) - (folderLine + 8), "1");
    std::ofstream(second / "files.txt") << installed;
    ASSERT_NE(PrivateFontConfiguration::load(), nullptr);
    EXPECT_NE(liveSet(folder), second);
    EXPECT_EQ(contents(liveSet(folder) / "files.txt"), manifest);
}

TEST_F(PrivateFontConfigurationTest, AConfigurationTheUserChoseIsLeftInCharge) {
    setenv("FONTCONFIG_FILE", "/etc/fonts/fonts.conf", 1);
    EXPECT_EQ(PrivateFontConfiguration::load(), nullptr);
    unsetenv("FONTCONFIG_FILE");
    EXPECT_FALSE(std::filesystem::exists(PrivateFontConfiguration::folder()));
}

}  // namespace
