#pragma once

#include <functional>

// SIGINT and SIGTERM are taken by a thread of their own, never by a handler that
// interrupts whatever runs. Call blockStopSignals before any thread starts, so the
// signals stay blocked in every thread made later; onStopSignal then starts the one
// thread that waits for them and calls `stop` there, once.
void blockStopSignals();
void onStopSignal(std::function<void()> stop);
