/*
 * Sets up the allocator first, then turns off shared font files and shared band workers where
 * their switches say so.
 */
#include "apps/tovana/ProcessSettings.h"

#include "apps/common/Allocator.h"
#include "apps/common/PerformanceSwitches.h"
#include "platform/render/BandWorkers.h"
#include "platform/render/SharedFontFiles.h"

void configureDrawingProcess() {
    configureAllocator();
    if (switchedOff(sharedFontFilesSwitch)) setSharedFontFilesEnabled(false);
    if (switchedOff(bandWorkersSwitch)) BandWorkers::setSharedEnabled(false);
}
