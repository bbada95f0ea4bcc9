/*
 * Compares a test's text or JSON value with an expectation file, or writes that file when
 * recording is on. Text is compared byte for byte with the whole file, whose folder is worked out
 * from the test source's name. JSON is compared as parsed values and takes the text path only to
 * record or to report a file that cannot be opened. A mismatch on either path ends in a line
 * listing built from a longest common subsequence.
 */
#include "tests/support/Expectation.h"

#include "tests/support/ImageSnapshot.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

// An empty text gives no lines, and a final line break adds no empty one.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the line breaks, so without the mark added below, texts that differ only in
    // the last one would give equal lists. A non-empty text yields at least one line, so
    // lines.back() exists there.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A text without its last line break differs from one with it: that shows as a line.
    if (!text.empty() && text.back() != '\n') lines.back() += "  (no line break at the end)";
    return lines;
}

// The folder of a test's source file. The compiler names the file as the build gave it,
// relative to the build folder when that lies in the source tree: it is then taken
// from the source tree's root.
std::filesystem::path sourceFolder(std::string_view file) {
    // An absolute name is used as it stands. A relative one such as ../../tests/render/A.cpp loses
    // both leading steps and gives tests/render under the source root.
    if (!file.empty() && file.front() == '/') return std::filesystem::path(file).parent_path();
    while (file.starts_with("../") || file.starts_with("./")) file.remove_prefix(file.find('/') + 1);
    return (std::filesystem::path(TOVANA_SOURCE_DIR) / file).parent_path();
}

}  // namespace

std::string lineDifference(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> a = linesOf(expected), b = linesOf(actual);
    // Longest common subsequence of lines, from the end, so the listing reads forwards.
    std::vector<std::vector<int>> common(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    // common[i][j] is the length of the longest common subsequence of a from i on and b from j on.
    // The extra row and column of zeros stand for a used-up side and keep i + 1 and j + 1 in
    // range.
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            common[i][j] =
                a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    std::string out;
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            out += "  " + a[i++] + "\n";
            ++j;
        } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
            // A tie takes the expected line first: a, b against a, c lists a as common, then - b,
            // then + c.
            out += "- " + a[i++] + "\n";
        } else {
            out += "+ " + b[j++] + "\n";
        }
    }
    return out;
}

::testing::AssertionResult matchesExpectationFile(const std::string& actual, const std::string& path) {
    if (isRecording()) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out << actual;
        // Flushing before the check brings out a write error still waiting in the buffer; a file
        // that did not open fails here too.
        if (!out.flush()) return ::testing::AssertionFailure() << "cannot write " << path;
        std::cerr << "recorded " << path << "\n";
        return ::testing::AssertionSuccess() << "recorded " << path;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return ::testing::AssertionFailure()
               << "no expectation file " << path << "; run with TOVANA_RECORD=1 to record it. The text:\n"
               << actual;
    }
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the text differs from " << path << " (- expected, + actual; TOVANA_RECORD=1 records it):\n"
           << lineDifference(expected, actual);
}

::testing::AssertionResult matchesJsonExpectation(const nlohmann::json& actual, std::string_view name,
                                                  const char* testFile) {
    const std::filesystem::path folder = sourceFolder(testFile);
    const std::string path = (folder / "expected" / (std::string(name) + ".json")).string();
    const std::string written = actual.dump(2) + "\n";
    if (isRecording()) return matchesExpectationFile(written, path);
    std::ifstream in(path, std::ios::binary);
    if (!in) return matchesExpectationFile(written, path);
    // With exceptions off, malformed text comes back as a discarded value, so it fails the check
    // instead of throwing.
    const nlohmann::json expected = nlohmann::json::parse(in, nullptr, false);
    if (expected.is_discarded()) return ::testing::AssertionFailure() << path << " is no JSON";
    if (expected == actual) return ::testing::AssertionSuccess();
    // Both sides are written in the same style, so the file's own spacing and key order add no
    // lines to the listing.
    return ::testing::AssertionFailure()
           << "the value differs from " << path << " (- expected, + actual; TOVANA_RECORD=1 records it):\n"
           << lineDifference(expected.dump(2) + "\n", written);
}

::testing::AssertionResult matchesExpectation(const std::string& actual, std::string_view name,
                                              const char* testFile) {
    const std::filesystem::path folder = sourceFolder(testFile);
    return matchesExpectationFile(actual, (folder / "expected" / (std::string(name) + ".txt")).string());
}
