// tovana: the command-line face of the widget platform.
//
//   tovana timeline   ask the timeline provider for an entry and print it
//   tovana tree       print the view description of a widget or activity presentation
//   tovana layout     print the laid-out frames of a widget or activity presentation
//   tovana render     draw surfaces to PNG or SVG
//   tovana tap        hit-test a point on a surface
//   tovana host       run the widget host
//   tovana preview    run the widget host with a live preview in the browser

#include "apps/tovana/Commands.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

struct Subcommand {
    std::string_view name;
    int (*run)(int argc, char** argv);
    std::string_view summary;
};

constexpr Subcommand subcommands[] = {
    {"timeline", runTimelineCommand, "ask the timeline provider for an entry and print it as JSON"},
    {"tree", runTreeCommand, "print the view description of a widget or an activity presentation"},
    {"layout", runLayoutCommand, "print the laid-out frames of a widget or an activity presentation"},
    {"render", runRenderCommand, "draw a surface (or all of them) to PNG or SVG"},
    {"tap", runTapCommand, "hit-test a point on a surface and print the intent or deep link"},
    {"host", runHostCommand, "run the widget host"},
    {"preview", runPreviewCommand, "run the widget host with a live preview in the browser"},
};

void printUsage(std::FILE* out) {
    std::fprintf(out, "usage: tovana <command> [options]\n\ncommands:\n");
    for (const auto& command : subcommands)
        std::fprintf(out, "  %-9.*s %.*s\n", static_cast<int>(command.name.size()), command.name.data(),
                     static_cast<int>(command.summary.size()), command.summary.data());
    std::fprintf(out, "\n'tovana <command> --help' tells the options of one command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    const std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printUsage(stdout);
        return 0;
    }
    for (const auto& command : subcommands)
        if (command.name == name) return command.run(argc - 1, argv + 1);
    std::fprintf(stderr, "tovana: unknown command '%s'\n\n", argv[1]);
    printUsage(stderr);
    return 2;
}
