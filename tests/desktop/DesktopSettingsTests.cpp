// What the desktop window remembers: written and read back whole, and a file someone
// edited by hand gives what it says right and the defaults for the rest.

#include "platform/host/desktop/DesktopSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Each test gets a folder of its own, so a settings file written by one is never seen by another.
class DesktopSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tovana-settings-test-XXXXXX";
        // mkdtemp writes the chosen name over the six X's, which is why the pattern is a local
        // array and not a pointer to a literal.
        m_folder = ::mkdtemp(pattern);
    }
    void TearDown() override {
        std::error_code ignored;
        // With an error code passed in, a removal that fails does not throw out of the teardown.
        std::filesystem::remove_all(m_folder, ignored);
    }
    // SetUp leaves the inner folder uncreated: loadText makes it, while the save test passes only
    // if save makes it.
    std::string path() const { return (m_folder / "tovana" / "desktop.json").string(); }
    DesktopSettings loadText(const std::string& text) const {
        std::filesystem::create_directories(m_folder / "tovana");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // load reads it.
        std::ofstream(path()) << text;
        return DesktopSettings::load(path());
    }
    std::filesystem::path m_folder;
};

TEST_F(DesktopSettingsTest, WhatIsSavedIsReadBack) {
    DesktopSettings saved{.family = "all", .device = "393x852@3", .widget = true};
    saved.placement = {.x = -40, .y = 1200};
    ASSERT_TRUE(saved.save(path()));
    const DesktopSettings read = DesktopSettings::load(path());
    EXPECT_EQ(read.family, "all");
    EXPECT_EQ(read.device, "393x852@3");
    EXPECT_TRUE(read.widget);
    EXPECT_EQ(read.placement.x, -40);
    EXPECT_EQ(read.placement.y, 1200);
}

TEST_F(DesktopSettingsTest, AValueOfTheWrongKindOrOutOfRangeIsLeftOut) {
    struct Case {
        const char* text;
        bool widget;
        std::optional<int> x, y;
    };
    // Values are judged one by one: "yes" leaves widget false, yet 10 and -20 beside it are kept.
    // A fraction, a quoted number and -70000 each leave their coordinate empty.
    const Case cases[] = {
        {R"({"widget": "yes", "window": {"x": 10, "y": -20}})", false, 10, -20},
        {R"({"widget": true, "window": {"x": 1.5, "y": "20"}})", true, std::nullopt, std::nullopt},
        {R"({"window": {"x": 99999999, "y": -70000}})", false, std::nullopt, std::nullopt},
        {R"({"window": [1, 2, 3, 4]})", false, std::nullopt, std::nullopt},
        {R"(not json at all)", false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const DesktopSettings read = loadText(c.text);
        EXPECT_EQ(read.widget, c.widget) << c.text;
        EXPECT_EQ(read.placement.x, c.x) << c.text;
        EXPECT_EQ(read.placement.y, c.y) << c.text;
    }
}

}  // namespace
