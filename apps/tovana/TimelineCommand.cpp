#include "apps/tovana/Commands.h"

#include <cstdio>

int runTimelineCommand(int, char**) {
    std::fprintf(stderr, "tovana timeline: not available in this build yet\n");
    return 1;
}
