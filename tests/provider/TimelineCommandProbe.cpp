#include "apps/tovana/Commands.h"
#include "shared/WidgetShared.h"

// Runs as `tovana timeline` would: argv[0] stands for the subcommand's name.
int main(int argc, char** argv) {
    setApplicationIdentity(WidgetShared::application);
    return runTimelineCommand(argc, argv);
}
