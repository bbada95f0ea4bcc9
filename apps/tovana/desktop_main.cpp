// tovana-desktop: the window of `tovana desktop`, which starts it with its own arguments.

#include "apps/tovana/DesktopArguments.h"
#include "apps/tovana/ProcessSettings.h"
#include "shared/WidgetShared.h"

int main(int argc, char** argv) {
    setApplicationIdentity(WidgetShared::application);
    configureDrawingProcess();
    return runDesktopWindowCommand(argc, argv);
}
