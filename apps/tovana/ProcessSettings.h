#pragma once

// The settings a drawing program makes once at its start, before any thread starts: the
// allocator's (apps/common/Allocator.h), and whether font files are shared between
// harfbuzz and FreeType and PNG bands encoded by worker threads. Each can be switched
// off by its variable (apps/common/PerformanceSwitches.h).
void configureDrawingProcess();
