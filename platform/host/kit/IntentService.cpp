/*
 * Turns the host's requests into queued jobs that run off the transport's thread. A malformed
 * message is refused at once, before it takes a place in the queue; a valid one is copied into a
 * job that carries its responder and answers through it when done. m_mutex guards the queue, and
 * m_jobArrived wakes a waiting work() loop.
 */
#include "platform/host/kit/IntentService.h"

#include "platform/appintents/IntentRegistry.h"
#include "platform/appintents/MainActor.h"
#include "platform/foundation/URL.h"
#include "platform/host/kit/HostApplication.h"

#include <exception>
#include <string>

IntentService& IntentService::shared() {
    // Never destroyed: its thread may be waiting on the main actor while the program exits.
    static IntentService* service = new IntentService();
    return *service;
}

void IntentService::enqueue(std::function<void()> job, const Responder& responder) {
    std::lock_guard lock(m_mutex);
    // Counts waiting jobs, not running ones: with 32 waiting, the next is refused and its sender
    // told at once.
    if (m_jobs.size() >= maxQueuedJobs) {
        responder.fail("the app is busy");
        return;
    }
    if (!m_worker.joinable()) {
        m_worker = std::thread([this] { work(); });
        m_worker.detach();
    }
    m_jobs.push_back(std::move(job));
    m_jobArrived.notify_one();
}

void IntentService::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            // The condition is checked again after each wake-up, since a wait can end without a
            // job being there.
            m_jobArrived.wait(lock, [&] { return !m_jobs.empty(); });
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Run after the lock is released, so new jobs can be queued while this one takes its time.
        job();
    }
}

void IntentService::performIntent(const nlohmann::json& message, Responder responder) {
    const auto type = message.find("intentType");
    if (type == message.end() || !type->is_string())
        return responder.fail("performIntent needs an intentType text");
    const auto parameters = message.find("parameters");
    if (parameters != message.end() && !parameters->is_object())
        return responder.fail("the parameters of performIntent must be an object");

    // The job owns copies of the name and the parameters, because message is a reference that need
    // not outlive this call. Missing parameters become an empty object.
    enqueue(
        [typeName = type->get<std::string>(),
         values = parameters == message.end() ? nlohmann::json::object() : *parameters, responder] {
            auto intent = IntentRegistry::make(typeName, values);
            if (!intent) return responder.fail(intent.error().message);
            // An exception that left the job would leave the thread's function as well and end the
            // process, so it becomes a failure reply.
            try {
                auto result = (*intent)->perform();
                if (!result) return responder.fail(result.error().message);
            } catch (const std::exception& error) {
                return responder.fail(std::string("the intent failed: ") + error.what());
            }
            responder.reply();
        },
        responder);
}

void IntentService::openURL(const nlohmann::json& message, Responder responder) {
    const auto text = message.find("url");
    if (text == message.end() || !text->is_string()) return responder.fail("openURL needs a url text");
    auto url = URL::string(text->get<std::string>());
    if (!url) return responder.fail("not a URL: " + text->get<std::string>());

    enqueue(
        [url = *url, responder] {
            // Looked up when the job runs, not when the link arrived, so a handler installed in
            // between still gets the link.
            auto handler = HostApplication::openURLHandler();
            if (!handler) return responder.fail("the app opens no links");
            try {
                // The lambda captures by reference, which relies on perform() returning after the
                // handler has run.
                MainActor::perform([&] { (*handler)(url); });
            } catch (const std::exception& error) {
                return responder.fail(std::string("opening the link failed: ") + error.what());
            }
            responder.reply();
        },
        responder);
}
