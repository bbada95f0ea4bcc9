#pragma once

#include <thread>

// A main-actor loop on a thread of its own, for the life of this object: what a host
// app's main thread does, for tests and tools whose own main thread is busy.
//
// Only one loop runs at a time; making a second one while a loop runs throws
// std::logic_error.
class MainActorThread {
public:
    // Returns once the loop runs.
    MainActorThread();
    // Stops the loop after the work already handed to it, then joins the thread.
    ~MainActorThread();
    MainActorThread(const MainActorThread&) = delete;
    MainActorThread& operator=(const MainActorThread&) = delete;

    std::thread::id threadId() const { return m_thread.get_id(); }

private:
    std::thread m_thread;
};
