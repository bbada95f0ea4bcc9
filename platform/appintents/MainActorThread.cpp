#include "platform/appintents/MainActorThread.h"

#include "platform/appintents/MainActor.h"

#include <future>
#include <stdexcept>

MainActorThread::MainActorThread() {
    if (MainActor::isRunning()) throw std::logic_error("a main-actor loop already runs");
    // Work queued before any loop runs waits for the next one, so this runs as soon
    // as the new thread's loop has started.
    std::promise<void> started;
    std::future<void> running = started.get_future();
    MainActor::post([&started] { started.set_value(); });
    m_thread = std::thread([] { (void)MainActor::run(); });
    running.wait();
}

MainActorThread::~MainActorThread() {
    MainActor::stop();
    m_thread.join();
}
