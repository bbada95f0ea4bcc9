// `tovana render`: what it writes, and how it refuses what it cannot draw.

#include "tests/golden/RenderRun.h"

#include "tests/support/TestImage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using testing::HasSubstr;

namespace {

// A fixed time to draw at, so that whatever depends on the clock comes out the same on each run.
const std::string instant = "2026-12-22T10:00:10Z";

// ASSERT macros need a function that returns void, so a failed read is recorded with ADD_FAILURE.
// The test then goes on with a default TestImage.
TestImage readImage(const std::string& path) {
    Expected<TestImage> image = TestImage::readPNG(path);
    if (!image) {
        ADD_FAILURE() << path << ": " << image.error().message;
        return {};
    }
    return std::move(image).value();
}

// Sorted because a directory iterator gives entries in no set order. Subfolders are not entered.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RenderCommand, AllDrawsEverySurfaceOfTheSamplesInBothSchemes) {
    const TemporaryFolder folder;
    const RenderRun run = render({"--all", "-o", folder.path().string(), "--at", instant, "--scale", "1"});
    ASSERT_EQ(run.status, 0) << run.err;

    // Two schemes times three widget families and five activity presentations make 16 names.
    std::vector<std::string> expected;
    for (const std::string scheme : {"light", "dark"}) {
        for (const std::string family : {"small", "medium", "large"})
            expected.push_back("widget-" + family + "-" + scheme + ".png");
        for (const std::string presentation :
             {"lock", "expanded", "compact-leading", "compact-trailing", "minimal"})
            expected.push_back("activity-" + presentation + "-" + scheme + ".png");
    }
    std::sort(expected.begin(), expected.end());
    // Compares the whole list, so an unexpected extra file fails as well as a missing one.
    EXPECT_EQ(filesIn(folder.path()), expected);

    // At one pixel a point the images are the surfaces' sizes on the default device.
    const TestImage small = readImage(folder.file("widget-small-light.png"));
    EXPECT_EQ(small.width(), 158);
    EXPECT_EQ(small.height(), 158);
    EXPECT_EQ(readImage(folder.file("activity-lock-light.png")).width(), 371);

    // The dark images are the same data with `dark` flipped: only the scheme differs.
    struct Sample {
        const char* file;
        // The colour expected at x 160, y 4: close to the top edge and far from the corners of
        // both surfaces. A layout that draws content at this point would break the check even with
        // the right background.
        Pixel background;
    };
    for (const Sample sample : {Sample{"widget-medium-light.png", {252, 250, 244, 255}},
                                Sample{"widget-medium-dark.png", {22, 29, 32, 255}},
                                Sample{"activity-lock-light.png", {252, 250, 244, 255}},
                                Sample{"activity-lock-dark.png", {22, 29, 32, 255}}})
        EXPECT_EQ(readImage(folder.file(sample.file)).pixel(160, 4), sample.background) << sample.file;
}

TEST(RenderCommand, DrawsOneSurfaceAtTheDevicesScaleOrTheOneGiven) {
    const TemporaryFolder folder;
    struct Case {
        std::vector<std::string> arguments;
        int width, height;
    };
    // Without --scale the device decides: 474 is 158 points at 3 pixels each on the default
    // device. The @2 device gives 642 by 648 pixels for a large widget of 321 by 324 points. In
    // the last case --scale 1 overrides the device, so the 37 points come out as 37 pixels.
    const std::vector<Case> cases = {
        {{"widget", "--family", "small", "--container", example("container")}, 474, 474},
        {{"widget", "--family", "large", "--container", example("container"), "--device", "375x667@2"},
         642,
         648},
        {{"activity", "--presentation", "minimal", "--attributes", example("activity/attributes.json"),
          "--state", example("activity/state_live.json"), "--scale", "1"},
         37,
         37},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        // All cases write the same file, so each image must be read before the next run replaces
        // it.
        arguments.insert(arguments.end(), {"-o", folder.file("out.png")});
        const RenderRun run = render(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const TestImage image = readImage(folder.file("out.png"));
        EXPECT_EQ(image.width(), c.width) << arguments[1];
        EXPECT_EQ(image.height(), c.height) << arguments[1];
    }
}

TEST(RenderCommand, WritesSVGInPoints) {
    const TemporaryFolder folder;
    const RenderRun run = render(
        {"widget", "--family", "medium", "--container", example("container"), "-o", folder.file("w.svg")});
    ASSERT_EQ(run.status, 0) << run.err;
    const Expected<Data> svg = Data::contentsOf(URL::fileURL(folder.file("w.svg")), 64 << 20);
    ASSERT_TRUE(svg);
    // Checked by search, so that a failure does not print the whole document.
    const std::string_view text = svg->text();
    EXPECT_TRUE(text.starts_with("<?xml")) << text.substr(0, 80);
    // The viewBox stays at 338 by 158 points although the default device has 3 pixels a point.
    EXPECT_NE(text.find("viewBox=\"0 0 338 158\""), std::string_view::npos);
}

TEST(RenderCommand, DeviceWithoutAnIslandDrawsOnlyTheLockScreenOfTheActivity) {
    const TemporaryFolder folder;
    const RenderRun run =
        render({"--all", "-o", folder.path().string(), "--device", "375x667@2", "--scale", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Two schemes times three widgets and the lock screen make 8 files.
    EXPECT_EQ(filesIn(folder.path()).size(), 8u);
    // With --all the surfaces that do not fit the device are skipped with a note on standard
    // output, and the run still succeeds. Asking for one of them by name fails, as the bad input
    // test shows.
    EXPECT_THAT(run.out, HasSubstr("no Dynamic Island"));
}

// The frames of an animated WebP: each ANMF chunk's box and duration.
struct AnimationFrame {
    int x, y, width, height, durationMs;
};

// Walks the chunks of the RIFF file and collects the ANMF ones in file order. Bytes without a WebP
// header give an empty list, as does a WebP without animation.
std::vector<AnimationFrame> animationFrames(const std::string& bytes) {
    // Reads a little-endian number from its last byte down. The bytes 58 04 00 give 0, then 4,
    // then 4 * 256 + 88 = 1112. The cast keeps bytes above 7F from counting as negative where char
    // is signed.
    const auto number = [&](std::size_t at, int length) {
        int value = 0;
        for (int i = length - 1; i >= 0; --i) value = value * 256 + static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    std::vector<AnimationFrame> frames;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WEBP") != 0)
        return frames;
    // The first chunk follows the 12 bytes of RIFF, file size and WEBP. Each chunk starts with a
    // 4-byte tag and a 4-byte size, so the walk ends when fewer than 8 bytes are left.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const int size = number(at + 4, 4);
        // The format stores offsets halved and sizes less one: a stored x of 5 means pixel 10, and
        // a stored width of 1112 means 1113.
        if (bytes.compare(at, 4, "ANMF") == 0)
            frames.push_back({number(at + 8, 3) * 2, number(at + 11, 3) * 2, number(at + 14, 3) + 1,
                              number(at + 17, 3) + 1, number(at + 20, 3)});
        // Chunks are padded to an even length, and the size leaves the padding out. A payload of 5
        // bytes moves on by 8 + 5 + 1 = 14; without the extra byte, the tags after it would be
        // misread.
        at += 8 + static_cast<std::size_t>(size) + (size & 1);
    }
    return frames;
}

TEST(RenderCommand, AnimatesAnActivityAsAWebPThatPlaysInRealTime) {
    const TemporaryFolder folder;
    const std::string out = folder.file("lock.webp");
    const RenderRun run =
        render({"activity", "--presentation", "lock", "--attributes", example("activity/attributes.json"),
                "--state", example("activity/state_playing.json"), "--from", "2026-12-22T10:00:00Z", "--to",
                "2026-12-22T10:00:03Z", "--fps", "4", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    // Three seconds at 4 a second are 12 steps, and the frame at the end of the span makes 13.
    EXPECT_THAT(run.out, HasSubstr("13 frames at 4 a second"));
    const Expected<Data> file = Data::contentsOf(URL::fileURL(out), 10 << 20);
    ASSERT_TRUE(file);
    const std::vector<AnimationFrame> frames = animationFrames(std::string(file->text()));
    // Has to stop the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(frames.empty()) << "an animated WebP";
    // The first frame is the whole surface; a frame that repeats the one before is
    // folded into its duration, so the countdown's ticks leave a handful of frames.
    EXPECT_EQ(frames.front().width, 1113);
    EXPECT_GE(frames.size(), 3u) << "the countdown moves each second";
    // Fewer than the 13 frames drawn, which shows that repeated ones were merged.
    EXPECT_LT(frames.size(), 13u);
    int total = 0;
    for (const AnimationFrame& frame : frames) total += frame.durationMs;
    // 13 frames of 250 ms each. Merging must add a repeated frame's time to the one before it, or
    // the total falls short.
    EXPECT_EQ(total, 3250) << "three seconds, the last frame shown for its quarter second too";
}

TEST(RenderCommand, ReportsBadInputClearlyAndFails) {
    const TemporaryFolder folder;
    // Valid JSON, but playing is a number where the decoder wants a boolean.
    folder.write("bad_state.json", R"({"title": "t", "podcast": "p", "playing": 1})");
    folder.write("not_json.json", "{");
    const std::string attributes = example("activity/attributes.json");
    const std::string state = example("activity/state_playing.json");
    const std::string out = folder.file("out.png");
    // Builds a complete, valid lock screen command and adds the options under test at the end, so
    // that they alone cause the refusal.
    const auto lock = [&](std::vector<std::string> more) {
        std::vector<std::string> arguments = {
            "activity", "--presentation", "lock", "--attributes", attributes, "--state", state, "-o", out};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    const std::string webp = folder.file("out.webp");
    // The same command with a .webp output, for cases that must get past the check of the file
    // ending.
    const auto animated = [&](std::vector<std::string> more) {
        std::vector<std::string> arguments = {
            "activity", "--presentation", "lock", "--attributes", attributes, "--state", state, "-o", webp};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    struct Case {
        std::vector<std::string> arguments;
        // In this table 2 goes with a refused command line, including a --container folder that
        // does not exist. 1 goes with a file that cannot be read, decoded or written, and with a
        // surface the device does not have.
        int status;
        std::string message;
    };
    // The messages are fragments to search for, so the wording around them may change. The span
    // refused for its frames lasts 7200 seconds, which at 60 a second is about 432,000 frames.
    const std::vector<Case> cases = {
        {{}, 2, "name a surface"},
        {{"widget", "--family", "huge", "-o", out}, 2, "huge"},
        {{"widget", "--family", "small"}, 2, "--output"},
        {{"widget", "--family", "small", "-o", folder.file("out.jpg")}, 2, "must end in .png or .svg"},
        {{"widget", "--family", "small", "--container", folder.file("nowhere"), "-o", out}, 2, "nowhere"},
        {lock({"--at", "yesterday"}), 2, "ISO 8601"},
        {lock({"--device", "1x1@1"}), 2, "1x1@1"},
        {lock({"--scale", "0"}), 2, "--scale"},
        {{"activity", "--presentation", "lock", "--attributes", attributes, "--state",
          folder.file("none.json"), "-o", out},
         1,
         "cannot read the content state file"},
        {{"activity", "--presentation", "lock", "--attributes", folder.file("not_json.json"), "--state",
          state, "-o", out},
         1,
         "is not JSON"},
        // Strict decoding: the decoder's own message names the key that failed.
        {{"activity", "--presentation", "minimal", "--attributes", attributes, "--state",
          folder.file("bad_state.json"), "-o", out},
         1,
         "playing"},
        {{"activity", "--presentation", "expanded", "--attributes", attributes, "--state", state, "--device",
          "375x667@2", "-o", out},
         1,
         "no Dynamic Island"},
        {{"--all", "widget", "--family", "small", "-o", out}, 2, "name no surface"},
        {{"--all"}, 2, "-o DIR"},
        {{"-o", out, "widget", "--family", "small", "-o", out}, 2, "belong to --all"},
        {{"widget", "--family", "small", "-o", folder.file("missing/out.png")}, 1, "cannot write"},
        // Animations: a span, in order, not too long, into a .webp.
        {lock({"--from", instant}), 2, "both --from and --to"},
        {animated({"--from", "2026-12-22T10:00:10Z", "--to", "2026-12-22T10:00:00Z"}), 2,
         "--to must come after"},
        {animated({"--from", "2026-12-22T10:00:00Z", "--to", "2026-12-22T12:00:00Z", "--fps", "60"}), 2,
         "frames"},
        {lock({"--from", "2026-12-22T10:00:00Z", "--to", "2026-12-22T10:00:02Z"}), 2, "FILE.webp"},
        {animated({"--from", "soon", "--to", "2026-12-22T10:00:02Z"}), 2, "--from"},
        {animated({"--from", instant, "--to", "2026-12-22T10:00:12Z", "--at", instant}), 2, "no --at"},
        {animated({}), 2, "both --from and --to"},
    };
    for (const Case& c : cases) {
        const RenderRun run = render(c.arguments);
        std::string command;
        for (const std::string& argument : c.arguments) command += " " + argument;
        // EXPECT rather than ASSERT, so one failing case does not hide those after it; the command
        // line in the message tells which case it was.
        EXPECT_EQ(run.status, c.status) << "tovana render" << command << "\n" << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.message)) << "tovana render" << command;
    }
    // The cases share these two paths, so one check after the loop covers them all.
    EXPECT_FALSE(std::filesystem::exists(out)) << "nothing is written for input that cannot be drawn";
    EXPECT_FALSE(std::filesystem::exists(webp));
}

}  // namespace
