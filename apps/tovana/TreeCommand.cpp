#include "apps/tovana/Commands.h"

#include <cstdio>

int runTreeCommand(int, char**) {
    std::fprintf(stderr, "tovana tree: not available in this build yet\n");
    return 1;
}
