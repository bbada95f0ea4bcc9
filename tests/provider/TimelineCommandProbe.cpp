#include "apps/tovana/Commands.h"

// Runs as `tovana timeline` would: argv[0] stands for the subcommand's name.
int main(int argc, char** argv) {
    return runTimelineCommand(argc, argv);
}
