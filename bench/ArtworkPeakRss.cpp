// Reports the peak resident memory of one scenario, as the kernel counts it
// (getrusage's ru_maxrss), and fails when it is over the scenario's goal. One scenario
// runs per process, because the peak only ever grows. See README.md.
//
// A scenario is a name, a goal and a function of the artwork's bytes; add one to
// `scenarios` below to measure another road (such as drawing a whole widget).

#include "bench/ArtworkFixture.h"
#include "platform/uikit/UIImage.h"

#include <CLI/CLI.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Scenario {
    std::string name;
    std::string description;
    std::optional<double> goalMB;  // none for scenarios that are only there to compare
    // Runs the road once; false when it failed, which fails the measurement too.
    std::function<bool(Data artwork)> run;
};

const std::vector<Scenario> scenarios = {
    {"decode-large-widget",
     "make the image from the file's bytes, then decode it for the large widget's 930 x 1000 pixels", 30,
     [](Data artwork) {
         const auto image = UIImage::fromData(std::move(artwork));
         if (!image) return false;
         const auto bitmap =
             image->decoded(ArtworkFixture::largeWidgetWidth, ArtworkFixture::largeWidgetHeight);
         if (!bitmap) return false;
         std::printf("decoded %d x %d of %d x %d\n", bitmap->width, bitmap->height, image->pixelWidth(),
                     image->pixelHeight());
         return true;
     }},
    {"decode-full-size", "make the image, then decode it at full size: what ignoring the drawn size costs",
     std::nullopt,
     [](Data artwork) {
         const auto image = UIImage::fromData(std::move(artwork));
         return image && image->decoded();
     }},
};

double peakMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // Linux counts kilobytes
}

// Paints the artwork in a child process, so that its full-size bitmap never counts
// toward this process's peak.
bool makeArtworkFile(const std::string& path) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) _exit(ArtworkFixture::writeFile(path, ArtworkFixture::makeJpeg()) ? 0 : 1);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Measures the peak resident memory of decoding artwork."};
    std::string scenarioName = scenarios.front().name;
    std::string input;
    std::vector<std::string> names;
    for (const Scenario& scenario : scenarios) names.push_back(scenario.name);
    app.add_option("--scenario", scenarioName, "what to measure")->check(CLI::IsMember(names));
    app.add_option("--input", input, "the artwork to use; by default a 4000 x 4000 JPEG is painted");
    CLI11_PARSE(app, argc, argv);

    const Scenario* scenario = nullptr;
    for (const Scenario& candidate : scenarios)
        if (candidate.name == scenarioName) scenario = &candidate;

    std::string path = input;
    if (path.empty()) {
        char name[] = "/tmp/artwork-peak-rss-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            std::fprintf(stderr, "artwork_peak_rss: cannot make a temporary file\n");
            return 1;
        }
        close(fd);
        path = name;
        if (!makeArtworkFile(path)) {
            std::fprintf(stderr, "artwork_peak_rss: cannot paint the artwork into %s\n", path.c_str());
            unlink(path.c_str());
            return 1;
        }
    }

    const double baseline = peakMB();
    std::optional<Data> artwork = ArtworkFixture::readFile(path);
    if (input.empty()) unlink(path.c_str());
    if (!artwork) {
        std::fprintf(stderr, "artwork_peak_rss: cannot read %s\n", path.c_str());
        return 1;
    }
    const double fileMB = double(artwork->size()) / (1024.0 * 1024.0);
    if (!scenario->run(std::move(*artwork))) {
        std::fprintf(stderr, "artwork_peak_rss: %s failed\n", scenario->name.c_str());
        return 1;
    }
    const double peak = peakMB();
    std::printf("%s: %s\n", scenario->name.c_str(), scenario->description.c_str());
    std::printf("artwork file %.1f MB; peak RSS %.1f MB (%.1f MB before reading it)\n", fileMB, peak,
                baseline);
    if (!scenario->goalMB) return 0;
    if (peak >= *scenario->goalMB) {
        std::printf("over the goal of %.0f MB\n", *scenario->goalMB);
        return 1;
    }
    std::printf("under the goal of %.0f MB\n", *scenario->goalMB);
    return 0;
}
