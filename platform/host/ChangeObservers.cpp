/*
 * Passes each change's version to the subscribed observers and lets a subscription end with no
 * call to its observer left running on another thread. notify() copies the list under its lock,
 * then calls the observers with no lock held, so an observer may itself subscribe or unsubscribe.
 * Each entry records the threads now inside its observer, and reset() waits on that record.
 */
#include "platform/host/ChangeObservers.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Shared by the list, the Subscription and the copies notify() makes, so it outlives its removal
// from the list while a call still uses it. The mutex guards callers and ended.
struct ChangeObservers::Subscription::Entry {
    explicit Entry(Observer function) : observer(std::move(function)) {}
    const Observer observer;
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<std::thread::id> callers;  // the threads calling the observer now
    bool ended = false;
};

struct ChangeObservers::Subscription::List {
    std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;
};

ChangeObservers::Subscription& ChangeObservers::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        m_list = std::move(other.m_list);
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

void ChangeObservers::Subscription::reset() {
    const std::shared_ptr<Entry> entry = std::move(m_entry);
    m_entry.reset();
    if (!entry) return;
    // The list is held weakly: once the ChangeObservers is gone there is nothing to erase from,
    // but a call under way must still be waited for.
    if (const std::shared_ptr<List> list = m_list.lock()) {
        std::lock_guard lock(list->mutex);
        std::erase(list->entries, entry);
    }
    m_list.reset();
    std::unique_lock lock(entry->mutex);
    // A notify() that copied the list earlier sees this and skips the entry, so no new caller can
    // join while the wait below runs.
    entry->ended = true;
    const auto self = std::this_thread::get_id();
    // Calls on other threads finish first; this thread's own call (the observer ending
    // its subscription) cannot be waited for.
    entry->idle.wait(lock, [&] {
        return std::all_of(entry->callers.begin(), entry->callers.end(),
                           [&](std::thread::id caller) { return caller == self; });
    });
}

ChangeObservers::ChangeObservers() : m_list(std::make_shared<Subscription::List>()) {}

ChangeObservers::~ChangeObservers() = default;

ChangeObservers::Subscription ChangeObservers::subscribe(Observer observer) {
    auto entry = std::make_shared<Subscription::Entry>(std::move(observer));
    {
        std::lock_guard lock(m_list->mutex);
        m_list->entries.push_back(entry);
    }
    return Subscription(m_list, std::move(entry));
}

void ChangeObservers::notify(std::uint64_t version) const {
    std::vector<std::shared_ptr<Subscription::Entry>> entries;
    {
        std::lock_guard lock(m_list->mutex);
        // An observer added during this round is not in the copy and first hears of the next
        // change.
        entries = m_list->entries;
    }
    const auto self = std::this_thread::get_id();
    for (const auto& entry : entries) {
        {
            std::lock_guard lock(entry->mutex);
            if (entry->ended) continue;
            entry->callers.push_back(self);
        }
        // Left however the call ends, so a subscription that ends later never waits on it.
        struct Leave {
            Subscription::Entry& entry;
            std::thread::id self;
            ~Leave() {
                {
                    std::lock_guard lock(entry.mutex);
                    // Removes one occurrence only: a thread whose observer calls notify() again is
                    // listed once for each nested call.
                    entry.callers.erase(std::find(entry.callers.begin(), entry.callers.end(), self));
                }
                entry.idle.notify_all();
            }
        } leave{*entry, self};
        entry->observer(version);
    }
}
