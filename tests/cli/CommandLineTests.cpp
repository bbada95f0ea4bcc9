// What every program does alike on its command line, run as a user runs it.

#include "tests/support/ChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using testing::HasSubstr;
using testing::StartsWith;

namespace {

const std::string examples = std::string(TOVANA_SOURCE_DIR) + "/examples";

// A folder with a name of its own for one test. It goes with everything in it when the object
// leaves its scope, also when a failed ASSERT returns early.
class TemporaryFolder {
public:
    TemporaryFolder() {
        char pattern[] = "/tmp/tovana-cli-test-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        // The overload with an error code reports a failed removal there instead of throwing,
        // which a destructor must not do.
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    // Missing parent folders are made first, so a name may contain slashes. The bytes are written
    // as they are, including the NULs of the PNG header made further down.
    void write(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories((m_path / name).parent_path());
        std::ofstream(m_path / name, std::ios::binary) << bytes;
    }
    std::string path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// Puts a space before every argument, so the text can follow a program name directly: {"tap",
// "widget"} gives " tap widget".
std::string describe(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) text += " " + argument;
    return text;
}

TEST(CommandLine, EveryProgramAnswersHelpAndVersion) {
    const std::vector<std::vector<std::string>> programs = {
        {"tovana"},           {"tovana", "timeline"},   {"tovana", "tree"},
        {"tovana", "render"}, {"tovana", "tap"},        {"tovana", "status"},
        {"tovana", "host"},   {"tovana", "preview"},    {"tovana", "desktop"},
        {"tovana", "layout"}, {"tovana-sample-player"}, {"tovana-mpris-bridge"},
    };
    for (const auto& program : programs) {
        // The first word is the program and the rest name the subcommand, so {"tovana", "render"}
        // runs "tovana render --help" and then "tovana render --version".
        std::vector<std::string> arguments(program.begin() + 1, program.end());
        SCOPED_TRACE(describe(program));
        arguments.push_back("--help");
        const ProgramRun help = runProgram(program.front(), arguments);
        EXPECT_EQ(help.status, 0);
        EXPECT_THAT(help.out, HasSubstr("--help"));
        EXPECT_EQ(help.err, "");

        // Replaces --help instead of joining it, so each option is tried alone.
        arguments.back() = "--version";
        const ProgramRun version = runProgram(program.front(), arguments);
        EXPECT_EQ(version.status, 0);
        // Only the program's name comes before the version, so a subcommand must print the same
        // line as the bare program.
        EXPECT_EQ(version.out, program.front() + " " + TOVANA_VERSION + "\n");
        EXPECT_EQ(version.err, "");
    }
}

TEST(CommandLine, UsageErrorsExitTwoWithOneLineThatSaysWhy) {
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::string reason;
    };
    // Each reason is a part of the expected message, not the whole of it. It names the offending
    // word or the accepted range, so a case cannot pass on some other usage error.
    const std::vector<Case> cases = {
        {"tovana", {}, "usage: tovana"},
        {"tovana", {"dance"}, "unknown command 'dance'"},
        {"tovana", {"render", "--bogus"}, "--bogus"},
        {"tovana", {"render", "widget", "--family", "huge", "-o", "x.png"}, "huge"},
        {"tovana", {"tap", "widget", "--family", "small", "--point", "ten,20"}, "X,Y"},
        {"tovana", {"status", "extra"}, "extra"},
        // Numbers that are no numbers: a range check alone lets nan through.
        {"tovana",
         {"render", "activity", "--presentation", "lock", "--attributes", "a.json", "--state", "s.json",
          "--from", "2026-12-22T10:00:00Z", "--to", "2026-12-22T10:00:01Z", "--fps", "nan", "-o", "x.webp"},
         "--fps: takes a number from 0.1 to 60; got 'nan'"},
        {"tovana",
         {"render", "widget", "--family", "small", "--scale", "inf", "-o", "x.png"},
         "--scale: takes a number from 0.25 to 8; got 'inf'"},
        {"tovana", {"render", "widget", "--family", "small", "--scale", "-nan", "-o", "x.png"}, "got '-nan'"},
        {"tovana",
         {"host", "--once", "--out", "o", "--wait", "nan"},
         "--wait: takes a number from 0 to 86400"},
        {"tovana",
         {"host", "--once", "--out", "o", "--wait", "1e300"},
         "--wait: takes a number from 0 to 86400"},
        {"tovana", {"tap", "widget", "--family", "small", "--point", "nan,20"}, "X,Y"},
        {"tovana", {"tap", "widget", "--family", "small", "--point", "10,inf"}, "X,Y"},
        {"tovana-sample-player", {"--bogus"}, "--bogus"},
        {"tovana-mpris-bridge", {"--bogus"}, "--bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + describe(c.arguments));
        const ProgramRun run = runProgram(c.program, c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.err, HasSubstr(c.reason));
        // An error starts with the program's name, which a subcommand's longer prefix such as
        // "tovana render: " satisfies too. The bare command is the exception, as its output starts
        // with "usage".
        EXPECT_THAT(run.err, StartsWith(c.program == "tovana" && c.arguments.empty() ? "usage" : c.program));
        // The bare command prints its usage; every other error is one line.
        if (!c.arguments.empty()) {
            EXPECT_EQ(run.errorLines().size(), 1u) << run.err;
        }
    }
}

TEST(CommandLine, DesktopWithoutADisplayFailsWithOneLine) {
    // Both display variables are set to empty values, so the outcome is the same on a machine
    // where a desktop session is running.
    const ProgramRun run =
        runProgram("tovana", {"desktop", "--runtime-dir", "/nonexistent"}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "tovana desktop: cannot open a window: no display (DISPLAY or WAYLAND_DISPLAY) answers\n");
}

TEST(CommandLine, RenderWritesTheImageToStandardOutputForDash) {
    // These arguments name no format, and the first run must give a PNG. The second run appends
    // --format svg to a copy, so the format is all that differs.
    const std::vector<std::string> widget = {
        "render",  "widget", "--family", "small", "--container", examples + "/container",
        "--scale", "1",      "-o",       "-"};
    const ProgramRun png = runProgram("tovana", widget);
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_THAT(png.out, StartsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(png.err, "");

    std::vector<std::string> svgArguments = widget;
    svgArguments.insert(svgArguments.end(), {"--format", "svg"});
    const ProgramRun svg = runProgram("tovana", svgArguments);
    ASSERT_EQ(svg.status, 0) << svg.err;
    EXPECT_THAT(svg.out, StartsWith("<?xml"));
}

TEST(CommandLine, AFailedWriteNamesTheFileAndTheSystemsReason) {
    const TemporaryFolder folder;
    // A plain file stands where the target path needs a folder, so the write fails with "Not a
    // directory" for every user. A folder without write permission would not stop root.
    folder.write("plain", "a file, not a folder");
    const std::string target = folder.file("plain/out.png");
    const ProgramRun run = runProgram("tovana", {"render", "widget", "--family", "small", "--container",
                                                 examples + "/container", "-o", target});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tovana render: cannot write " + target + ": Not a directory\n");
}

TEST(CommandLine, TapPrintsJSONAndFailsWhenItHitsNothing) {
    const std::vector<std::string> widget = {
        "tap", "widget", "--family", "medium", "--container", examples + "/container", "--json"};
    struct Case {
        std::vector<std::string> point;
        int status;
        std::string hit;
    };
    const std::vector<Case> cases = {
        {{"--point", "20,20"}, 0, "link"},
        // The older spelling of the point still works.
        {{"--at", "20,20"}, 0, "link"},
        {{"--point", "5000,5000"}, 1, "none"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = widget;
        arguments.insert(arguments.end(), c.point.begin(), c.point.end());
        SCOPED_TRACE(describe(arguments));
        const ProgramRun run = runProgram("tovana", arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        // With exceptions turned off, output that is no JSON gives a discarded value. The
        // is_object() check then fails and shows the output instead of the test ending in an
        // exception.
        const nlohmann::json outcome = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_TRUE(outcome.is_object()) << run.out;
        EXPECT_EQ(outcome.value("hit", ""), c.hit);
        // A miss still prints its JSON on standard output. The one line that explains the failure
        // goes to standard error, so a script can parse the first without the second.
        if (c.status != 0) {
            EXPECT_EQ(run.errorLines().size(), 1u) << run.err;
        }
    }
}

// A PNG whose header claims width × height, with the checksums right, and no pixels.
std::string pngHeader(std::uint32_t width, std::uint32_t height) {
    // The usual CRC-32 table: entry n is the remainder for byte n, worked out bit by bit with the
    // reflected polynomial. For n = 128, seven shifts leave 1 and the eighth step gives
    // 0xEDB88320.
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    // The register starts with all bits set and is inverted at the end, as PNG checksums require.
    // Each byte picks a table entry by the low eight bits of the register.
    const auto crc = [&](const std::string& bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (unsigned char byte : bytes) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
        return c ^ 0xFFFFFFFFu;
    };
    // PNG stores its numbers with the high byte first: 20000 is 0x4E20 and becomes 00 00 4E 20.
    // The braces build the string from four characters, so zero bytes stay in it.
    const auto be32 = [](std::uint32_t value) {
        return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    };
    // The length counts the data alone, while the checksum covers the type and the data. IHDR
    // therefore gives a length of 13 but has a checksum over 17 bytes.
    const auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc(type + data));
    };
    // Four bytes each for width and height and five for the pixel format make the 13 bytes that
    // IHDR must have.
    const std::string ihdr = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
    // The signature takes 8 bytes, IHDR 25 and the two empty chunks 12 each, so the file has only
    // 57 bytes. With 20000 by 20000 it still claims 400 million pixels, so only the claimed
    // dimensions can make it too large, not the file's size.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", "") + chunk("IEND", "");
}

TEST(CommandLine, TimelineExplainsEachFallbackWhileTheEntryStaysTheSame) {
    const std::string state = R"({"title": "t", "podcast": "p", "empty": false, "art": "art.png"})";
    struct Case {
        std::string name;
        std::string stateFile;  // none: no file at all
        std::string artwork;    // none: no file
        std::string reason;
    };
    // Every case but the last must name a reason for falling back. An empty stateFile or artwork
    // writes no file, so the first case runs on an empty folder and "missing art" has a state that
    // names an image which is not there.
    const std::vector<Case> cases = {
        {"no state", "", "", "the state file cannot be read"},
        {"not JSON", "{\"title\": ", "", "is not JSON"},
        {"no object", "[1, 2]", "", "holds no state"},
        {"state over the size limit", std::string(2 * 1024 * 1024, ' '), "", "allowed"},
        {"missing art", state, "", "the artwork art.png is missing"},
        {"image over the size limit", state, pngHeader(20000, 20000), "too large"},
        {"not an image", state, "GIF89a", "no JPEG, PNG or WebP"},
        {"read as it is", state, std::string(), "no fallback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder container;
        if (!c.stateFile.empty()) container.write("widget_state.json", c.stateFile);
        if (!c.artwork.empty()) container.write("art.png", c.artwork);
        // The last case leaves artwork empty in the table because its image is copied from the
        // examples. A file named .jpg there is stored as art.png and must be read without a
        // fallback, so the name's ending must not decide.
        if (c.name == "read as it is")
            std::filesystem::copy_file(examples + "/container/widget_art.jpg", container.file("art.png"));

        // Both runs use the same container and differ only in --explain. The plain run must keep
        // standard error empty even when it falls back, and both must exit with 0, since a
        // fallback is no failure.
        const ProgramRun quiet = runProgram("tovana", {"timeline", "--container", container.path()});
        const ProgramRun explained =
            runProgram("tovana", {"timeline", "--container", container.path(), "--explain"});
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(explained.status, 0);
        EXPECT_EQ(quiet.err, "");
        EXPECT_THAT(explained.err, HasSubstr(c.reason));
        // The same entry either way, apart from the moment it was made.
        auto entry = nlohmann::json::parse(quiet.out, nullptr, false);
        auto explainedEntry = nlohmann::json::parse(explained.out, nullptr, false);
        ASSERT_TRUE(entry.is_object() && explainedEntry.is_object()) << quiet.out << explained.out;
        // The two runs happen one after the other, so their dates can differ. With the dates
        // removed, everything else must match exactly, which shows that explaining changes nothing
        // in the entry.
        entry.erase("date");
        explainedEntry.erase("date");
        EXPECT_EQ(entry, explainedEntry);
    }
}

TEST(CommandLine, ManualPageIsCleanRoffAndNamesEveryCommandAndOption) {
    const TemporaryFolder folder;
    ASSERT_EQ(runProgram("tovana", {"--help-man", folder.file("tovana.1")}).status, 0);
    std::stringstream page;
    page << std::ifstream(folder.file("tovana.1")).rdbuf();
    for (const std::string command :
         {"timeline", "tree", "render", "tap", "status", "host", "preview", "desktop"})
        EXPECT_THAT(page.str(), HasSubstr(".SS \"tovana " + command)) << command;
    // In roff, \fB and \fR switch to bold and back, and \- is an escaped hyphen. The text looked
    // for is "--point, --at", so the page must list both spellings together.
    EXPECT_THAT(page.str(), HasSubstr("\\fB\\-\\-point\\fR, \\fB\\-\\-at\\fR"));

    // groff warns about anything it cannot typeset.
    const ProgramRun groff =
        runProgram("/usr/bin/groff", {"-man", "-ww", "-z", "-Tutf8", folder.file("tovana.1")});
    // The -z option drops the typeset page and -ww turns on all warnings, so anything on standard
    // error is a complaint about the page.
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");
}

TEST(CommandLine, BashCompletionOffersCommandsOptionsAndChoices) {
    const TemporaryFolder folder;
    ASSERT_EQ(runProgram("tovana", {"--help-completion", folder.file("tovana")}).status, 0);
    // Both completion scripts are written out because each case below loads the two into one
    // shell, where they must not disturb each other.
    ASSERT_EQ(runProgram("tovana-sample-player", {"--help-completion", folder.file("player")}).status, 0);
    struct Case {
        std::string words;  // the command line so far; the last word is being completed
        std::string offered;
    };
    // The case ending in '' completes an empty word, so it expects every family, in this order.
    // The others give a beginning that leaves one match.
    const std::vector<Case> cases = {
        {"tovana re", "render"},
        {"tovana render widget --fam", "--family"},
        {"tovana render widget --family ''", "small medium large"},
        {"tovana --device 1 tap activity --presentation m", "minimal"},
        {"tovana-sample-player --st", "--start-paused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // Sets by hand what bash sets before it calls a completion function. COMP_CWORD is the
        // index of the last word: "tovana render widget --fam" has four words, so it is 3. The
        // first word picks the function, and the offers are printed on one line with spaces
        // between them.
        const std::string script = "source '" + folder.file("tovana") + "'; source '" +
                                   folder.file("player") + "'; COMP_WORDS=(" + c.words +
                                   "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                                   "[[ ${COMP_WORDS[0]} == tovana ]] && _tovana_complete || "
                                   "_tovana_sample_player_complete; echo \"${COMPREPLY[*]}\"";
        const ProgramRun run = runProgram("/bin/bash", {"-c", script});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.offered + "\n");
    }
}

}  // namespace
