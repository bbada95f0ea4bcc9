// tovana: the command-line face of the widget platform.
//
//   tovana timeline   ask the timeline provider for an entry and print it
//   tovana tree       print the view description of a widget or activity presentation
//   tovana layout     print the laid-out frames of a widget or activity presentation
//   tovana render     draw surfaces to PNG or SVG
//   tovana tap        hit-test a point on a surface
//   tovana status     print what the running widget host holds
//   tovana host       run the widget host
//   tovana preview    run the widget host with a live preview in the browser
//   tovana desktop    run the widget host with its surfaces in a window on the desktop

#include "apps/common/CommandLine.h"
#include "apps/tovana/Commands.h"
#include "apps/tovana/ProcessSettings.h"
#include "shared/WidgetShared.h"

#include <cstdio>
#include <cstring>
#include <string>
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
    {"status", runStatusCommand, "print what the running widget host holds"},
    {"host", runHostCommand, "run the widget host"},
    {"preview", runPreviewCommand, "run the widget host with a live preview in the browser"},
    {"desktop", runDesktopCommand, "run the widget host with its surfaces in a window on the desktop"},
};

constexpr std::string_view summary = "the widgets and Live Activities of the Tovana player, on Linux";

void printUsage(std::FILE* out) {
    std::fprintf(out, "usage: tovana <command> [options]\n\ncommands:\n");
    for (const auto& command : subcommands)
        std::fprintf(out, "  %-9.*s %.*s\n", static_cast<int>(command.name.size()), command.name.data(),
                     static_cast<int>(command.summary.size()), command.summary.data());
    std::fprintf(out,
                 "\n'tovana <command> --help' tells the options of one command; 'tovana --version' the "
                 "version.\n");
}

// The tool as one table: its own options and, as subcommands, each command's table,
// learnt by running every command in describing mode.
CommandDescription describeTheTool() {
    CommandDescription tool;
    tool.name = "tovana";
    tool.description = std::string(summary) + ".";
    OptionDescription help;
    help.names = {"-h", "--help"};
    help.help = "print the commands and stop";
    OptionDescription version;
    version.names = {"--version"};
    version.help = "print the version and stop";
    tool.options = {help, version};
    const DescribingCommands describing;
    for (const auto& command : subcommands) {
        std::string name(command.name);
        char* argv[] = {name.data(), nullptr};
        command.run(1, argv);
    }
    tool.subcommands = describing.commands();
    return tool;
}

std::string manualPage() {
    CommandDescription tool = describeTheTool();
    ManualPage page;
    page.program = "tovana";
    page.summary = std::string(summary);
    page.command.name = "tovana";
    page.command.options = tool.options;
    page.command.description =
        "tovana runs the widget extension of the Tovana podcast player the way a phone "
        "runs it beside its app: it asks the timeline provider for entries, lays out "
        "and draws the home-screen widgets and the Live Activity, hosts them for "
        "host apps over a local socket, and carries taps out in the app's process.";
    page.commands = std::move(tool.subcommands);
    page.seeAlso = {"tovana-sample-player", "tovana-mpris-bridge"};
    page.files =
        ".TP\n.I $XDG_RUNTIME_DIR/tovana/host.sock\nthe widget host's socket\n"
        ".TP\n.I $XDG_DATA_HOME/tovana/group-containers\nthe app group's shared containers\n"
        ".TP\n.I <prefix>/share/tovana\nthe preview page and the samples\n";
    return writeManualPage(page);
}

}  // namespace

int main(int argc, char** argv) {
    setApplicationIdentity(WidgetShared::application);
    configureDrawingProcess();
    if (argc < 2) {
        printUsage(stderr);
        return ExitStatus::usageError;
    }
    const std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printUsage(stdout);
        return ExitStatus::success;
    }
    if (name == "--version") {
        std::printf("tovana %.*s\n", static_cast<int>(tovanaVersion().size()), tovanaVersion().data());
        return ExitStatus::success;
    }
    // Hidden: the build writes the manual page and the completion with these.
    const std::string output = argc >= 3 ? argv[2] : "";
    if (name == "--help-man")
        return writeTextOutput("tovana", output, manualPage()) ? ExitStatus::success : ExitStatus::failure;
    if (name == "--help-completion")
        return writeTextOutput("tovana", output, writeBashCompletion({describeTheTool()}))
                   ? ExitStatus::success
                   : ExitStatus::failure;
    for (const auto& command : subcommands)
        if (command.name == name) return command.run(argc - 1, argv + 1);
    std::fprintf(stderr, "tovana: unknown command '%s'; see tovana --help\n", argv[1]);
    return ExitStatus::usageError;
}
