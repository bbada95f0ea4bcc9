#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// Who hears of a host's changes. Each observer is held by a Subscription: while it
// lives the observer is called with every change's version; once its destructor (or
// reset) has returned, the observer is never called again and no call to it is under
// way, so an observer may safely use the object that holds its subscription. Ending a
// subscription from inside its own observer does not wait for that very call.
class ChangeObservers {
public:
    using Observer = std::function<void(std::uint64_t version)>;

    class Subscription {
    public:
        Subscription() = default;
        ~Subscription() { reset(); }
        Subscription(Subscription&& other) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

        void reset();
        explicit operator bool() const { return m_entry != nullptr; }

    private:
        friend class ChangeObservers;
        struct Entry;
        struct List;
        Subscription(std::weak_ptr<List> list, std::shared_ptr<Entry> entry)
            : m_list(std::move(list)), m_entry(std::move(entry)) {}
        std::weak_ptr<List> m_list;
        std::shared_ptr<Entry> m_entry;
    };

    ChangeObservers();
    ~ChangeObservers();
    ChangeObservers(const ChangeObservers&) = delete;
    ChangeObservers& operator=(const ChangeObservers&) = delete;

    Subscription subscribe(Observer observer);
    // Calls every observer subscribed now, in the order they came, on this thread.
    void notify(std::uint64_t version) const;

private:
    std::shared_ptr<Subscription::List> m_list;
};
