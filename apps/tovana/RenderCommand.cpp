#include "apps/tovana/Commands.h"

#include <cstdio>

int runRenderCommand(int, char**) {
    std::fprintf(stderr, "tovana render: not available in this build yet\n");
    return 1;
}
