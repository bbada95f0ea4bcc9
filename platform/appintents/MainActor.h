#pragma once

#include "platform/foundation/Expected.h"

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// The main thread's executor: work that must not overlap other main-thread work
// (touching the app's command handler, its player) runs here, one piece at a time.
//
// The thread that calls run() is the main thread while run() lasts; a host app calls
// it from its main function, as its main run loop. perform() from any other thread
// hands the work to that loop and waits for it. On the main thread itself, and inside
// main-actor work, perform() runs the work at once.
//
// When no loop runs, as in a tool or a test that never starts one, perform() runs the
// work on the calling thread, still one piece at a time across all threads. So that
// such work does not race the main thread's own start-up, a host app installs what
// the work touches before anything can perform an intent, or from main-actor work.
class MainActor {
public:
    MainActor() = delete;

    // Runs the loop on the calling thread until stop(): work handed to it runs in the
    // order it came. Fails at once when a loop already runs, or inside main-actor work.
    static Status run();
    // Makes the running loop return once the work already handed to it has run.
    // Without a running loop it does nothing.
    static void stop();
    static bool isRunning();
    // True on the loop's thread and inside main-actor work.
    static bool isCurrent();

    // Runs the work on the main actor and returns its result, or rethrows what it threw.
    template <class Work>
    static std::invoke_result_t<Work&> perform(Work&& work) {
        using Result = std::invoke_result_t<Work&>;
        if constexpr (std::is_void_v<Result>) {
            performErased([&work] { work(); });
        } else {
            std::optional<Result> result;
            performErased([&work, &result] { result.emplace(work()); });
            return std::move(*result);
        }
    }

    // Queues the work for the loop without waiting. Work queued while no loop runs
    // waits for the next one. Posted work must not throw: that ends the program.
    static void post(std::function<void()> work);

private:
    static void performErased(const std::function<void()>& work);
};
