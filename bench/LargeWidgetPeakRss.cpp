// Peak resident memory and time of drawing one large widget end to end from a 4000 ×
// 4000 JPEG artwork: provider, views, layout and rendering to PNG. See README.md.
//
// The artwork is painted in a child process, so that its full-size bitmap never counts
// toward this process's peak. Each stage prints the peak so far and what is resident
// now, split into anonymous memory (the heap: pixels, caches) and file pages (the
// program and its libraries, the fonts that pango maps), so a peak over the goal says
// where it went.

#include "apps/common/Allocator.h"
#include "bench/ArtworkFixture.h"
#include "bench/LargeWidgetFrame.h"

#include <CLI/CLI.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double goalMB = 30;

double peakMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // Linux counts kilobytes
}

// The resident set now, from /proc/self/status: "VmRSS", "RssAnon", "RssFile".
std::map<std::string, double> residentMB() {
    std::map<std::string, double> values;
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        double kilobytes = 0;
        if (key == "VmRSS:" || key == "RssAnon:" || key == "RssFile:") {
            status >> kilobytes;
            values[key.substr(0, key.size() - 1)] = kilobytes / 1024.0;
        }
        status.ignore(4096, '\n');
    }
    return values;
}

void report(const char* stage) {
    std::map<std::string, double> now = residentMB();
    std::printf("%-34s peak %6.1f MB   now %6.1f MB (heap %5.1f, files %5.1f)\n", stage, peakMB(),
                now["VmRSS"], now["RssAnon"], now["RssFile"]);
}

// The mappings holding the most resident memory now, from /proc/self/smaps: files by
// name, anonymous memory as "[heap]" and "[anonymous]". A file mapped more than once
// (freetype and harfbuzz each map the fonts they read) counts its pages once per mapping.
void printLargestMappings(std::size_t count) {
    std::map<std::string, double> byName;
    std::map<std::string, int> mappings;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::string name;
    while (std::getline(smaps, line)) {
        // A mapping's header line starts with its address range, "7f..-7f.. r--p ...".
        const bool header = !line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                            line.find('-') != std::string::npos && line.find(':') > line.find(' ');
        if (header) {
            std::istringstream fields(line);
            std::string skip;
            fields >> skip >> skip >> skip >> skip >> skip;
            std::getline(fields >> std::ws, name);
            if (name.empty()) name = "[anonymous]";
            ++mappings[name];
        } else if (line.rfind("Rss:", 0) == 0) {
            byName[name] += std::stod(line.substr(4)) / 1024.0;
        }
    }
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& [mapping, mb] : byName) sorted.emplace_back(mb, mapping);
    std::sort(sorted.rbegin(), sorted.rend());
    std::printf("largest resident mappings:\n");
    for (std::size_t i = 0; i < sorted.size() && i < count; ++i)
        std::printf("  %6.1f MB  %s (%d mapped)\n", sorted[i].first, sorted[i].second.c_str(),
                    mappings[sorted[i].second]);
}

bool paintArtwork(const std::string& path) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) _exit(ArtworkFixture::writeFile(path, ArtworkFixture::makeJpeg()) ? 0 : 1);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // The allocator as the programs set it up; TOVANA_BENCH_GLIBC_MALLOC=1 keeps glibc's
    // defaults, to compare.
    if (!std::getenv("TOVANA_BENCH_GLIBC_MALLOC")) configureAllocator();
    CLI::App app{
        "Measures the peak resident memory and the time of drawing one large widget from a 4000 x 4000 "
        "JPEG."};
    std::string input;
    std::string output;
    int frames = 5;
    app.add_option("--input", input, "the artwork to use; by default a 4000 x 4000 JPEG is painted");
    app.add_option("--frames", frames, "frames drawn after the first, for the time per frame")
        ->check(CLI::Range(0, 1000));
    app.add_option("--png", output, "also write the frame here, to look at it");
    bool maps = false;
    app.add_flag("--maps", maps, "list the mappings that hold the most resident memory after the frames");
    CLI11_PARSE(app, argc, argv);

    char pattern[] = "/tmp/large-widget-peak-rss-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::fprintf(stderr, "large_widget_peak_rss: cannot make a temporary folder\n");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    const auto cleanUp = [&] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    };
    const std::string painted = (folder / "painted.jpg").string();
    if (input.empty() && !paintArtwork(painted)) {
        std::fprintf(stderr, "large_widget_peak_rss: cannot paint the artwork\n");
        cleanUp();
        return 1;
    }
    report("before anything");

    // The artwork passes through this process once, to be written into the container;
    // its bytes are dropped before the extension starts.
    {
        const std::optional<Data> artwork = ArtworkFixture::readFile(input.empty() ? painted : input);
        if (!artwork) {
            std::fprintf(stderr, "large_widget_peak_rss: cannot read the artwork\n");
            cleanUp();
            return 1;
        }
        std::printf("artwork file %.1f MB\n", double(artwork->size()) / (1024.0 * 1024.0));
        std::filesystem::create_directory(folder / "container");
        if (Status prepared = LargeWidgetFrame::prepareContainer((folder / "container").string(), *artwork);
            !prepared) {
            std::fprintf(stderr, "large_widget_peak_rss: %s\n", prepared.error().message.c_str());
            cleanUp();
            return 1;
        }
    }
    report("container written");

    Expected<LargeWidgetFrame> frame = LargeWidgetFrame::start();
    if (!frame) {
        std::fprintf(stderr, "large_widget_peak_rss: %s\n", frame.error().message.c_str());
        cleanUp();
        return 1;
    }
    report("extension and renderer started");

    auto start = std::chrono::steady_clock::now();
    std::optional<Expected<Data>> png(frame->draw());
    const double firstMs = millisecondsSince(start);
    if (!*png) {
        std::fprintf(stderr, "large_widget_peak_rss: %s\n", png->error().message.c_str());
        cleanUp();
        return 1;
    }
    report("first frame drawn");
    // The goal is for drawing one large widget; later frames are reported beside it.
    const double firstFramePeak = peakMB();
    if (!output.empty()) ArtworkFixture::writeFile(output, **png);
    // The first frame's PNG is let go as a host lets a written frame go, so that later
    // frames measure what the process keeps between frames.
    const double pngKB = double((*png)->size()) / 1024.0;
    png.reset();

    start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        if (!frame->draw()) {
            std::fprintf(stderr, "large_widget_peak_rss: a later frame failed\n");
            cleanUp();
            return 1;
        }
    if (frames > 0) {
        report("later frames drawn");
        std::printf("first frame %.0f ms (fonts and caches warm up); then %.0f ms a frame\n", firstMs,
                    millisecondsSince(start) / frames);
    } else {
        std::printf("first frame %.0f ms\n", firstMs);
    }
    std::printf("PNG %.0f KB\n", pngKB);
    if (maps) printLargestMappings(12);
    cleanUp();

    std::printf("peak RSS of the first frame %.1f MB: %s the goal of %.0f MB (%.1f MB after every frame)\n",
                firstFramePeak, firstFramePeak < goalMB ? "under" : "over", goalMB, peakMB());
    return firstFramePeak < goalMB ? 0 : 1;
}
