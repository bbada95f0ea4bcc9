#pragma once

#include "platform/host/transport/Responder.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Performs in the app the intents and links the widget host sends.
//
// An intent is made again from its type name and parameters (IntentRegistry) and
// performed; its perform() hops onto the app's main actor, so the app's command
// handler runs on its main thread. Links go to the app's handler (HostApplication),
// on the main actor too. Each job is answered once it is done. The work happens on
// a thread of the service's own, so the transport keeps reading meanwhile: the
// handler may well talk to the host (update an activity) before it returns.
class IntentService {
public:
    // Jobs waiting beyond this are refused as "busy" rather than piling up.
    static constexpr std::size_t maxQueuedJobs = 32;

    static IntentService& shared();

    // {"intentType": ..., "parameters": {...}}: answered with {"ok": true} once
    // perform() returned, or with the reason it could not be performed.
    void performIntent(const nlohmann::json& message, Responder responder);
    // {"url": ...}: answered once the app's handler returned.
    void openURL(const nlohmann::json& message, Responder responder);

private:
    IntentService() = default;
    void enqueue(std::function<void()> job, const Responder& responder);
    void work();

    std::mutex m_mutex;
    std::condition_variable m_jobArrived;
    std::deque<std::function<void()>> m_jobs;
    std::thread m_worker;
};
