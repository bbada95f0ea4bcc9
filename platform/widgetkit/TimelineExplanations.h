#pragma once

#include <functional>
#include <string>

// Why a provider's entry shows less than its data asked for (an artwork that gives no
// image, a state file that is not JSON), for whoever asked for the entry and wants to
// know: the host's log. A provider tells it with explain(); the entries are the same
// whether anyone listens or not.
//
// A listener hears what providers explain on its own thread while its Scope lives, so
// the calls the host makes hear their own explanations and nothing else's.
namespace TimelineExplanations {

using Listener = std::function<void(const std::string& reason)>;

class Scope {
public:
    explicit Scope(Listener listener);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Listener m_listener;
    Scope* m_outer;
};

// Tells the listener of this thread, if there is one.
void explain(const std::string& reason);

}  // namespace TimelineExplanations
