#pragma once

// Waits for what another thread or process does: polls the condition until it holds or
// the limit passes. A test asserts on the result, so a wait that runs out fails there
// and a condition that holds at once costs nothing; the limit only matters on a loaded
// machine, so it is generous.

#include <chrono>
#include <functional>
#include <thread>

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10),
                       std::chrono::milliseconds interval = std::chrono::milliseconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
}
