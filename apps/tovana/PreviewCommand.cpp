#include "apps/tovana/Commands.h"

#include <cstdio>

int runPreviewCommand(int, char**) {
    std::fprintf(stderr, "tovana preview: not available in this build yet\n");
    return 1;
}
