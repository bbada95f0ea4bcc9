/*
 * Declares the desktop command's options, each bound to a field of DesktopArguments, and lets the
 * shared parser fill them from argv.
 */
#include "apps/tovana/DesktopArguments.h"

#include "apps/common/CommandLine.h"
#include "apps/tovana/CommandSupport.h"

#include <CLI/CLI.hpp>

// Gives an exit code when the program should end at once, and nothing when it should go on. A
// field whose option is absent keeps the value the caller gave it, which is how the remembered
// settings can be told from a choice made now.
std::optional<int> parseDesktopArguments(int argc, char** argv, DesktopArguments& arguments) {
    CLI::App app{
        "Run the widget host with its surfaces in a window on the desktop: the chosen widget family "
        "and, while an activity runs, its lock-screen presentation and the island. A click on a button "
        "performs it in the app, a click elsewhere opens the deep link; Tab moves between the buttons, "
        "Space or Enter presses one.",
        "tovana desktop"};
    // "all" is extra to the names in widgetFamilyNames, so this list is written out and a new
    // family has to be added here too.
    app.add_option("--family", arguments.family,
                   "the widget family to show (default: the last one chosen, else medium)")
        ->check(CLI::IsMember({"small", "medium", "large", "all"}));
    app.add_option("--device", arguments.device,
                   "the device profile whose surfaces are drawn (default: the last one)")
        ->option_text("D")
        ->check(CLI::IsMember(deviceProfileNames()));
    app.add_option("--runtime-dir", arguments.runtimeDirectory,
                   "the folder of the host's socket (default: the user's)")
        ->option_text("DIR");
    // The folder must exist at parse time, although watchContainer itself can wait for one to
    // appear.
    app.add_option("--container", arguments.container, "the extension finds the app group's container here")
        ->option_text("DIR")
        ->check(CLI::ExistingDirectory);
    app.add_flag("--widget", arguments.widget,
                 "show the window as a widget on the desktop: no title bar, below other windows, on every "
                 "workspace, not in the task bar (X11; remembered, as the menu's toggle is)");
    app.add_flag("--own-host", arguments.ownHost,
                 "run a widget host of its own even when one answers on the runtime folder");
    app.add_flag("-v,--verbose", arguments.verbose,
                 "also log debug lines (where each surface and button is)");
    app.footer(
        "The family, the device, widget mode and where the window was left are remembered in "
        "$XDG_CONFIG_HOME/tovana/desktop.json.");
    return parseCommandLine(app, argc, argv);
}
