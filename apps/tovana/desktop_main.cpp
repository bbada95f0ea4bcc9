// tovana-desktop: the window of `tovana desktop`, which starts it with its own arguments.

#include "apps/common/Allocator.h"
#include "apps/tovana/DesktopArguments.h"

int main(int argc, char** argv) {
    configureAllocator();
    return runDesktopWindowCommand(argc, argv);
}
