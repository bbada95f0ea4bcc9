// tovana desktop, as tovana runs it: the arguments are checked here (so that help, the
// manual and usage errors come from tovana itself), then tovana-desktop, an internal
// program in <prefix>/libexec/tovana, takes over the process. Only that program links GTK and the libraries
// behind it, which every other command would otherwise load and relocate at start.

#include "apps/common/CommandLine.h"
#include "apps/common/DataDirectory.h"
#include "apps/tovana/Commands.h"
#include "apps/tovana/DesktopArguments.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

int runDesktopCommand(int argc, char** argv) {
    DesktopArguments arguments;
    if (const std::optional<int> stop = parseDesktopArguments(argc, argv, arguments)) return *stop;

    const std::string program = internalProgram("tovana-desktop").string();
    std::vector<char*> args;
    args.push_back(const_cast<char*>(program.c_str()));
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(program.c_str(), args.data());
    return runtimeFailure("tovana desktop", "cannot start " + program + ": " + std::strerror(errno));
}
