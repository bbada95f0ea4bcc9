// The expectation files of tests/support/Expectation.h: compared whole, a mismatch
// printed as the lines that differ, and TOVANA_RECORD=1 writing the file instead.

#include "tests/support/Expectation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using testing::HasSubstr;

// Every test gets a fresh directory of its own, so tests that run at once never touch each other's
// files.
class ExpectationFile : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so it needs this mutable buffer and
        // not a temporary.
        std::string pattern = (std::filesystem::temp_directory_path() / "tovana-expectation-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // This only names the file. It does not exist until write() runs, and the missing-file
        // test relies on that.
        path = (folder / "Outline.txt").string();
    }
    // Runs even when an ASSERT ended the test early; a variable left set would make later
    // comparisons in this process record instead of compare.
    void TearDown() override {
        ::unsetenv("TOVANA_RECORD");
        std::filesystem::remove_all(folder);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // comparison reads it.
    void write(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }

    std::filesystem::path folder;
    std::string path;
};

TEST_F(ExpectationFile, PassesOnlyForTheWholeTextToTheLastByte) {
    write("HStack 0 0 100 50\n  Color 0 0 50 50\n");
    EXPECT_TRUE(matchesExpectationFile("HStack 0 0 100 50\n  Color 0 0 50 50\n", path));
    // Only the final line break is missing here, and that alone must fail.
    EXPECT_FALSE(matchesExpectationFile("HStack 0 0 100 50\n  Color 0 0 50 50", path));
    EXPECT_FALSE(matchesExpectationFile("HStack 0 0 100 50\n", path));
}

TEST_F(ExpectationFile, AMismatchPrintsTheLinesThatDifferAndTheFile) {
    write("HStack 0 0 100 50\n  Text 0 13 36 24 \"aaaaaa|aaaa\"\n  Color 36 0 44 50\n");
    const testing::AssertionResult result = matchesExpectationFile(
        "HStack 0 0 100 50\n  Text 0 13 40 24 \"aaaaaa|aaaa\"\n  Color 36 0 44 50\n", path);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.message(), HasSubstr(path));
    // The two-character mark comes before the line's own indentation: "- " and "  Text" give "-
    // Text".
    EXPECT_THAT(result.message(), HasSubstr("  HStack 0 0 100 50\n"
                                            "-   Text 0 13 36 24 \"aaaaaa|aaaa\"\n"
                                            "+   Text 0 13 40 24 \"aaaaaa|aaaa\"\n"
                                            "    Color 36 0 44 50\n"));
}

TEST_F(ExpectationFile, AMissingFileFailsAndNamesTheRecordMode) {
    const testing::AssertionResult result = matchesExpectationFile("Spacer 50 50 0 0\n", path);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.message(), HasSubstr("TOVANA_RECORD=1"));
    // A failed comparison must not create the file, or the next run would pass unchecked.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ExpectationFile, RecordModeWritesTheTextAndTheNextComparisonHoldsIt) {
    write("old\n");
    ::setenv("TOVANA_RECORD", "1", 1);
    EXPECT_TRUE(matchesExpectationFile("Spacer 50 50 0 0\n", path));
    ::unsetenv("TOVANA_RECORD");
    // With the variable gone this is a real comparison, so it passes only if "old" was replaced.
    EXPECT_TRUE(matchesExpectationFile("Spacer 50 50 0 0\n", path));
    std::ifstream in(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "Spacer 50 50 0 0\n");
}

TEST(LineDifference, ListsCommonRemovedAndAddedLinesInOrder) {
    EXPECT_EQ(lineDifference("a\nb\nc\n", "a\nc\nd\n"), "  a\n- b\n  c\n+ d\n");
    EXPECT_EQ(lineDifference("", "a\n"), "+ a\n");
    // The missing line break makes two otherwise equal lines differ, so the line is listed as
    // removed and added.
    EXPECT_EQ(lineDifference("a\n", "a"), "- a\n+ a  (no line break at the end)\n");
}

}  // namespace
