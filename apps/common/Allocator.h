#pragma once

// Sets, once at the start of a program and before any thread starts, how the C
// library's allocator gives memory back: blocks of 1 MiB and more (a cover's bytes, a
// decoded picture, a PNG) in mappings of their own that go back to the system when
// freed, and the heap trimmed once 1 MiB at its top is free. A program that draws frame
// after frame then returns what a frame took instead of keeping its largest frame.
// With TOVANA_ALLOCATOR_SETTINGS=off (PerformanceSwitches.h) it leaves glibc's own.
void configureAllocator();
