// `tovana desktop` in a real window on a virtual X server, with the sample player: what
// a click and the keyboard do, and that the window shows what `tovana render` draws.

#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestImage.h"

#include "tests/desktop/XCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Each look runs a program (xwd, tovana status): ten looks a second are plenty.
constexpr auto lookEvery = std::chrono::milliseconds(100);

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
    double centerX() const { return x + width / 2; }
    double centerY() const { return y + height / 2; }
};

// What the window says it shows (its debug line "shown: window 0x… scale 1 size 403x471;
// medium 16,240 338x158 previous@45,562 31x27 …;"): the X window and its size, and each
// surface and button in points.
struct Shown {
    unsigned long window = 0;
    int scale = 1;
    double width = 0, height = 0;
    std::map<std::string, Box> surfaces;
    std::map<std::string, std::map<std::string, Box>> buttons;  // surface → command → box

    static std::optional<Shown> parse(const std::string& line) {
        const auto start = line.find("shown: ");
        if (start == std::string::npos) return std::nullopt;
        Shown shown;
        std::stringstream parts(line.substr(start + 7));
        for (std::string part; std::getline(parts, part, ';');) {
            std::stringstream words(part);
            std::string name;
            if (!(words >> name)) continue;
            if (name == "window") {
                std::string id, scaleWord, sizeWord, size;
                words >> id >> scaleWord >> shown.scale >> sizeWord >> size;
                std::sscanf(size.c_str(), "%lfx%lf", &shown.width, &shown.height);
                shown.window = std::stoul(id, nullptr, 16);
                continue;
            }
            const auto box = [](const std::string& at, const std::string& size) {
                Box b;
                std::sscanf(at.c_str(), "%lf,%lf", &b.x, &b.y);
                std::sscanf(size.c_str(), "%lfx%lf", &b.width, &b.height);
                return b;
            };
            std::string at, size;
            words >> at >> size;
            shown.surfaces[name] = box(at, size);
            for (std::string button; words >> button >> size;) {
                const auto sign = button.find('@');
                shown.buttons[name][button.substr(0, sign)] = box(button.substr(sign + 1), size);
            }
        }
        return shown;
    }
    // Whether the window is large enough to hold the box yet: it grows after its content
    // does, and a click beyond its edge reaches nothing.
    bool holds(const Box& box) const {
        return box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height;
    }
};

// Pixels of an X window, as the X server holds them.
// None when the window cannot be read now (not shown yet, or smaller than the rectangle
// while it is resized).
std::optional<TestImage> capture(const std::string& display, unsigned long window, int x, int y, int width,
                                 int height) {
    const auto pixels = captureWindow(display, window, x, y, width, height);
    if (!pixels) return std::nullopt;
    TestImage result(width, height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            result.setWord(column, row,
                           0xFF000000u | (*pixels)[static_cast<std::size_t>(row) * width + column]);
    return result;
}

// How many of the rendered image's opaque pixels the window shows otherwise (by more
// than a rounding step in a channel). The transparent corners outside a surface's
// rounded outline show the window's backdrop instead, so only opaque pixels count.
struct Difference {
    int pixels = 0;
    int maxDelta = 0;
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
std::ostream& operator<<(std::ostream& out, const Difference& d) {
    return out << d.pixels << " pixels differ, by up to " << d.maxDelta << ", within x " << d.left << ".."
               << d.right << " y " << d.top << ".." << d.bottom;
}

Difference differingPixels(const TestImage& window, const TestImage& rendered) {
    Difference difference;
    for (int y = 0; y < std::min(window.height(), rendered.height()); ++y)
        for (int x = 0; x < std::min(window.width(), rendered.width()); ++x) {
            const Pixel expected = rendered.pixel(x, y);
            if (expected.alpha != 255) continue;
            const Pixel shown = window.pixel(x, y);
            const int delta =
                std::max({std::abs(shown.red - expected.red), std::abs(shown.green - expected.green),
                          std::abs(shown.blue - expected.blue)});
            if (delta <= 2) continue;
            ++difference.pixels;
            difference.maxDelta = std::max(difference.maxDelta, delta);
            difference.left = std::min(difference.left, x);
            difference.right = std::max(difference.right, x);
            difference.top = std::min(difference.top, y);
            difference.bottom = std::max(difference.bottom, y);
        }
    return difference;
}

class DesktopWindowTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tovana-desktop-test-XXXXXX";
        m_root = ::mkdtemp(pattern);
        std::filesystem::create_directories(m_root / "run");
        std::filesystem::permissions(m_root / "run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        std::filesystem::create_directories(m_root / "container");
        std::filesystem::create_directories(m_root / "config");

        // Xvfb picks a free display and writes its number to the descriptor given.
        m_xvfb = std::make_unique<ChildProcess>(
            "/usr/bin/Xvfb",
            std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1280x1280x24", "-nolisten", "tcp"});
        const std::optional<std::string> number = m_xvfb->readLine(20s);
        ASSERT_TRUE(number) << "Xvfb did not start: " << m_xvfb->errors();
        m_display = ":" + *number;

        m_desktop = std::make_unique<ChildProcess>(
            programPath("tovana"),
            std::vector<std::string>{"desktop", "-v", "--family", "medium", "--runtime-dir", runtime(),
                                     "--container", container()},
            std::vector<std::string>{"DISPLAY=" + m_display, "GDK_BACKEND=x11", "GSK_RENDERER=cairo",
                                     "GDK_SCALE=" + std::to_string(GetParam()), "NO_AT_BRIDGE=1",
                                     "XDG_CONFIG_HOME=" + (m_root / "config").string(), "LANGUAGE=en",
                                     // GTK loads and unloads modules (input methods, GIO extensions, the GL
                                     // driver) whose allocations the leak checker of a sanitized build cannot
                                     // attribute; the window's leaks go unchecked here, the host's and the
                                     // renderer's are checked by the host, render and command tests.
                                     "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
        m_player =
            std::make_unique<ChildProcess>(programPath("tovana-sample-player"),
                                           std::vector<std::string>{"--runtime-dir", runtime(), "--container",
                                                                    container(), "--start-paused"},
                                           std::vector<std::string>{"LANGUAGE=en"});
        ASSERT_EQ(m_player->readLine(20s), "ready ep-lin-088") << m_player->errors() << m_desktop->errors();
        ASSERT_TRUE(shownWith([](const Shown& shown) { return shown.surfaces.count("lockScreen") > 0; }))
            << m_desktop->errors();
    }
    void TearDown() override {
        if (m_desktop) {
            EXPECT_EQ(m_desktop->stop(SIGTERM), 0) << m_desktop->errors();
        }
        m_player.reset();
        m_desktop.reset();
        m_xvfb.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::string runtime() const { return (m_root / "run").string(); }
    std::string container() const { return (m_root / "container").string(); }

    // The latest "shown" line of the window's log, once it satisfies the condition.
    std::optional<Shown> shownWith(const std::function<bool(const Shown&)>& condition,
                                   std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string log = m_desktop->errors();
            const auto last = log.rfind("shown: ");
            if (last != std::string::npos) {
                const std::optional<Shown> shown =
                    Shown::parse(log.substr(last, log.find('\n', last) - last));
                if (shown && condition(*shown)) return shown;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    void xdotool(const std::vector<std::string>& arguments) {
        ChildProcess tool("/usr/bin/xdotool", arguments, {"DISPLAY=" + m_display});
        const ProgramRun run = tool.finish(20s);
        EXPECT_EQ(run.status, 0) << run.err;
    }

    void click(const Shown& shown, const Box& box) {
        xdotool({"mousemove", "--window", std::to_string(shown.window),
                 std::to_string(box.centerX() * shown.scale), std::to_string(box.centerY() * shown.scale),
                 "click", "1"});
    }

    // Whether the window shows what `tovana render` draws of the surface, at the window's
    // scale, once it has painted: asked again for a while, since the window paints when
    // GTK gets to it.
    //
    // Where they differ, and why: the transparent corners outside a surface's outline
    // show the window's backdrop (so only the render's opaque pixels are compared), and
    // the window's text loses part of the antialiased bottom row of some glyphs, with the
    // cairo and the GL renderer of GTK alike (0.1 % of a medium widget's pixels). The
    // cause lies in how GTK replays the recorded drawing; a difference of up to 0.3 % of
    // the pixels is allowed for it, which any wrong glyph, colour or position exceeds.
    bool showsWhatRenderDraws(const std::string& surface, const std::vector<std::string>& renderArguments) {
        double allowed = 0;
        int differing = -1;
        for (int attempt = 0; attempt < 40; ++attempt) {
            // Where the surface is now: surfaces move as others come and go above them.
            const std::optional<Shown> shown =
                shownWith([&](const Shown& s) { return s.surfaces.count(surface) > 0; });
            if (!shown) break;
            const Box box = shown->surfaces.at(surface);
            allowed = 0.003 * box.width * box.height * shown->scale * shown->scale;
            differing = compareWithRender(*shown, surface, renderArguments, attempt == 39);
            if (differing >= 0 && differing <= allowed) return true;
            std::this_thread::sleep_for(250ms);
        }
        ADD_FAILURE() << surface << ": " << differing << " pixels differ, more than " << allowed << "\n"
                      << m_desktop->errors();
        return false;
    }

    // The surface as the window shows it, beside `tovana render` of the same surface at the
    // window's scale; the number of pixels that differ.
    int compareWithRender(const Shown& shown, const std::string& surface,
                          const std::vector<std::string>& renderArguments, bool keep) {
        const Box box = shown.surfaces.at(surface);
        const int scale = shown.scale;
        const std::string rendered = (m_root / (surface + "-render.png")).string();
        std::vector<std::string> arguments = renderArguments;
        arguments.insert(arguments.end(), {"--scale", std::to_string(scale), "-o", rendered});
        const ProgramRun run = runProgram("tovana", arguments, {"LANGUAGE=en"});
        EXPECT_EQ(run.status, 0) << run.err;
        const Expected<TestImage> expected = TestImage::readPNG(rendered);
        if (!expected) {
            ADD_FAILURE() << expected.error().message;
            return -1;
        }
        const std::optional<TestImage> captured =
            capture(m_display, shown.window, static_cast<int>(box.x * scale), static_cast<int>(box.y * scale),
                    expected->width(), expected->height());
        if (!captured) {
            if (keep) std::cerr << "cannot read the window " << shown.window << " on " << m_display << "\n";
            return -1;  // asked again
        }
        const TestImage& window = *captured;
        const Difference difference = differingPixels(window, *expected);
        const int differing = difference.pixels;
        if (keep) std::cerr << surface << " at " << scale << "x: " << difference << "\n";
        if (keep || std::getenv("TOVANA_KEEP_SCREENSHOTS")) {
            const std::string kept =
                std::string(std::getenv("TOVANA_KEEP_SCREENSHOTS") ? std::getenv("TOVANA_KEEP_SCREENSHOTS")
                                                                   : ::testing::TempDir().c_str());
            std::filesystem::create_directories(kept);
            const std::string name = surface + "-" + std::to_string(scale) + "x";
            (void)window.writePNG(kept + "/" + name + "-window.png");
            TestImage marked = window;
            for (int y = 0; y < std::min(window.height(), expected->height()); ++y)
                for (int x = 0; x < std::min(window.width(), expected->width()); ++x) {
                    const Pixel a = window.pixel(x, y), b = expected->pixel(x, y);
                    if (b.alpha == 255 && std::max({std::abs(a.red - b.red), std::abs(a.green - b.green),
                                                    std::abs(a.blue - b.blue)}) > 2)
                        marked.setWord(x, y, 0xFFFF0000u);
                }
            (void)marked.writePNG(kept + "/" + name + "-difference.png");
            std::filesystem::copy_file(rendered, kept + "/" + name + "-render.png",
                                       std::filesystem::copy_options::overwrite_existing);
        }
        return differing;
    }

    // The running activity's records, written where `tovana render activity` reads them.
    std::vector<std::string> activityArguments(const std::string& presentation) {
        const ProgramRun run = runProgram("tovana", {"status", "--json", "--runtime-dir", runtime()});
        EXPECT_EQ(run.status, 0) << run.err;
        const nlohmann::json status = nlohmann::json::parse(run.out);
        const nlohmann::json& activity = status["activities"].at(0);
        std::ofstream(m_root / "attributes.json") << activity["attributes"].dump();
        std::ofstream(m_root / "state.json") << activity["contentState"].dump();
        return {"render",         "activity",
                "--presentation", presentation,
                "--attributes",   (m_root / "attributes.json").string(),
                "--state",        (m_root / "state.json").string()};
    }

    std::vector<std::string> widgetArguments(const std::string& family) const {
        return {"render", "widget", "--family", family, "--container", container()};
    }

    std::filesystem::path m_root;
    std::string m_display;
    std::unique_ptr<ChildProcess> m_xvfb;
    std::unique_ptr<ChildProcess> m_desktop;
    std::unique_ptr<ChildProcess> m_player;
};

TEST_P(DesktopWindowTest, ClickingNextInTheWindowMovesThePlayer) {
    const std::optional<Shown> shown = shownWith([](const Shown& s) {
        return s.buttons.count("medium") && s.buttons.at("medium").count("next") &&
               s.holds(s.buttons.at("medium").at("next"));
    });
    ASSERT_TRUE(shown) << m_desktop->errors();
    click(*shown, shown->buttons.at("medium").at("next"));
    const std::optional<std::string> command = m_player->readLineStarting("command ", 20s);
    EXPECT_EQ(command, "command next") << m_desktop->errors() << m_player->errors();
    // The player moved on to its next episode.
    std::string last;
    EXPECT_TRUE(eventually(
        [&] {
            const ProgramRun status = runProgram("tovana", {"status", "--json", "--runtime-dir", runtime()});
            last = status.out + status.err;
            if (status.status != 0) return false;
            bool moved = false;
            const nlohmann::json parsed = nlohmann::json::parse(status.out);
            for (const nlohmann::json& activity : parsed["activities"])
                moved |= activity.value("active", false) &&
                         activity["attributes"].value("episodeId", "") != "ep-lin-088";
            return moved;
        },
        20s, lookEvery))
        << last;
}

TEST_P(DesktopWindowTest, TheWindowShowsWhatRenderDrawsBeforeAndAfterAKeyboardToggle) {
    std::optional<Shown> shown = shownWith([](const Shown& s) { return s.surfaces.count("medium") > 0; });
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->scale, GetParam());
    EXPECT_TRUE(showsWhatRenderDraws("medium", widgetArguments("medium")));
    EXPECT_TRUE(showsWhatRenderDraws("lockScreen", activityArguments("lock")));

    // The window opens with the focus on its menu button; Tab moves on to the first drawn
    // button (the island's play/pause), Space presses it.
    xdotool({"windowfocus", "--sync", std::to_string(shown->window)});
    xdotool({"key", "--delay", "50", "Tab", "space"});
    EXPECT_EQ(m_player->readLineStarting("command ", 20s), "command toggle") << m_desktop->errors();
    // The player republishes; once the host has the playing state, every surface shows it.
    ASSERT_TRUE(eventually(
        [&] {
            const ProgramRun run = runProgram("tovana", {"status", "--json", "--runtime-dir", runtime()});
            return run.status == 0 &&
                   nlohmann::json::parse(run.out)["activities"].at(0)["contentState"]["playing"] == true;
        },
        20s, lookEvery));
    shown = shownWith([](const Shown& s) { return s.surfaces.count("medium") > 0; });
    ASSERT_TRUE(shown);
    EXPECT_TRUE(showsWhatRenderDraws("medium", widgetArguments("medium")));
}

// Tab puts the ring (the light scheme's, 26,107,217) around the drawn button it moves to
// at once, with nothing moving that would have the window draw again; a click on a
// button leaves no ring.
TEST_P(DesktopWindowTest, TabRingsTheButtonItMovesToAndAClickLeavesNoRing) {
    const std::optional<Shown> shown = shownWith([](const Shown& s) {
        return s.buttons.count("expanded") && s.buttons.at("expanded").count("toggle") &&
               s.buttons.count("medium") && s.buttons.at("medium").count("next");
    });
    ASSERT_TRUE(shown) << m_desktop->errors();
    const auto ringPixels = [&](const Box& button) {
        const int scale = shown->scale;
        const std::optional<TestImage> captured = capture(
            m_display, shown->window, static_cast<int>(button.x * scale), static_cast<int>(button.y * scale),
            static_cast<int>(button.width * scale), static_cast<int>(button.height * scale));
        int ring = 0;
        for (int y = 0; captured && y < captured->height(); ++y)
            for (int x = 0; x < captured->width(); ++x) {
                const Pixel pixel = captured->pixel(x, y);
                ring += std::abs(pixel.red - 26) <= 12 && std::abs(pixel.green - 107) <= 12 &&
                        std::abs(pixel.blue - 217) <= 12;
            }
        return ring;
    };
    const Box islandToggle = shown->buttons.at("expanded").at("toggle");
    EXPECT_EQ(ringPixels(islandToggle), 0);
    xdotool({"windowfocus", "--sync", std::to_string(shown->window)});
    xdotool({"key", "Tab"});
    int ring = 0;
    EXPECT_TRUE(eventually([&] { return (ring = ringPixels(islandToggle)) > 20; }, 5s, lookEvery))
        << ring << " pixels of the ring\n"
        << m_desktop->errors();

    // The pointer takes the focus to the button it clicks, and the ring goes.
    const Box next = shown->buttons.at("medium").at("next");
    click(*shown, next);
    EXPECT_EQ(m_player->readLineStarting("command ", 20s), "command next") << m_desktop->errors();
    EXPECT_TRUE(
        eventually([&] { return ringPixels(islandToggle) == 0 && ringPixels(next) == 0; }, 5s, lookEvery));
}

INSTANTIATE_TEST_SUITE_P(AtScale, DesktopWindowTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "x" + std::to_string(info.param);
                         });

}  // namespace
