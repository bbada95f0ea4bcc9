#include "apps/common/Allocator.h"

#include "apps/common/PerformanceSwitches.h"

#include <malloc.h>

void configureAllocator() {
    if (switchedOff(allocatorSettingsSwitch)) return;
    // glibc starts with a threshold of 128 KiB and raises it to the size of every larger
    // block freed (up to 32 MiB), so after the first cover every later one came from the
    // heap and stayed there. Fixed values stop that. 128 KiB would also return the
    // drawing band and cairo's masks between frames, but mapping them afresh for every
    // frame slowed small frames by a third; 1 MiB leaves them on the heap.
    constexpr int threshold = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, threshold);
    mallopt(M_TRIM_THRESHOLD, threshold);
    // Under AddressSanitizer these calls reach the sanitizer's allocator, which ignores
    // them.
}
