#pragma once

#include "platform/host/WidgetHost.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The widget host as the socket benchmarks run it: the extension's own, on a runtime
// folder of its own inside a fresh temporary folder, which goes with it.
class BenchHost {
public:
    // Makes the temporary folder, named after the program.
    explicit BenchHost(const std::string& program);
    // Stops the host and removes the folder.
    ~BenchHost();
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    // A folder of that name in the temporary one, private to this user, made now.
    std::string folder(const std::string& name) const;

    // Starts the host with the app group's container at container and waits until its
    // timelines have loaded. Null, after saying why on stderr, when it did not start.
    WidgetHost* start(const std::string& container);
    WidgetHost& host() { return *m_host; }

private:
    std::string m_program;
    std::string m_root;
    std::unique_ptr<WidgetHost> m_host;
};

using BenchClock = std::chrono::steady_clock;

inline double milliseconds(BenchClock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The middle value; 0 for none.
double median(std::vector<double> values);
