#pragma once

#include <optional>
#include <string>

// The options of `tovana desktop`, read by tovana, which checks them, and again by
// tovana-desktop, which opens the window.
struct DesktopArguments {
    std::string family;
    std::string device;
    std::string runtimeDirectory;
    std::string container;
    bool widget = false;
    bool verbose = false;
    bool ownHost = false;
};

// Parses argv (argv[0] is the command's name) into arguments; the exit status when the
// command stops here (help, a usage error, or the tool describing its commands).
std::optional<int> parseDesktopArguments(int argc, char** argv, DesktopArguments& arguments);

// tovana-desktop's own entry: the window with the widget host behind it.
int runDesktopWindowCommand(int argc, char** argv);
