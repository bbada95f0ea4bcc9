#include "apps/tovana/Commands.h"

#include <cstdio>

int runHostCommand(int, char**) {
    std::fprintf(stderr, "tovana host: not available in this build yet\n");
    return 1;
}
