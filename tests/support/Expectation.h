#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// Expectations kept in files beside their tests: a layout's outline, a view's dump, any
// text a test compares whole. The file holds exactly the text expected.
//
//     EXPECT_TRUE(matchesExpectation(outline(tree), "StackLayout.SpacingOnlyBetweenPresentChildren"));
//
// compares with expected/StackLayout.SpacingOnlyBetweenPresentChildren.txt in the folder
// of the test's source file. A mismatch prints the lines that differ (- expected,
// + actual) and the file's path. With TOVANA_RECORD=1, as for the reference images, the
// text is written to the file instead and the check passes (scripts/update-goldens.sh
// records every expectation and image); look at the diff before committing it.
// The test's file comes from the compiler at the call (std::source_location is not
// there in every compiler the suite is built with).
::testing::AssertionResult matchesExpectation(const std::string& actual, std::string_view name,
                                              const char* testFile = __builtin_FILE());

// A JSON value (a view's dump) against expected/<name>.json: equal as values, whatever
// the file's layout; a mismatch prints the lines that differ of both written with
// sorted keys and an indent of 2, which is also how TOVANA_RECORD=1 writes the file.
::testing::AssertionResult matchesJsonExpectation(const nlohmann::json& actual, std::string_view name,
                                                  const char* testFile = __builtin_FILE());

// The same with the file's path given whole.
::testing::AssertionResult matchesExpectationFile(const std::string& actual, const std::string& path);

// The lines of two texts that differ, as a unified listing: " " for a line both have,
// "-" for one only the expected has, "+" for one only the actual has.
std::string lineDifference(const std::string& expected, const std::string& actual);
