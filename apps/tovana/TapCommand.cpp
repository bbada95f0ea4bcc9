#include "apps/tovana/Commands.h"

#include <cstdio>

int runTapCommand(int, char**) {
    std::fprintf(stderr, "tovana tap: not available in this build yet\n");
    return 1;
}
