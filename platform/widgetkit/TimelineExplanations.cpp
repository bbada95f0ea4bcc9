/*
 * Links each thread's live scopes into a stack and passes a reason to the innermost listener
 * alone.
 */
#include "platform/widgetkit/TimelineExplanations.h"

namespace TimelineExplanations {

namespace {

thread_local Scope* innermost = nullptr;
thread_local const Listener* listening = nullptr;

}  // namespace

Scope::Scope(Listener listener) : m_listener(std::move(listener)), m_outer(innermost) {
    innermost = this;
    listening = &m_listener;
}

Scope::~Scope() {
    // Scopes must end innermost first, on the thread that made them.
    innermost = m_outer;
    listening = m_outer ? &m_outer->m_listener : nullptr;
}

void explain(const std::string& reason) {
    // An empty listener is skipped, yet still hides the outer one.
    if (listening && *listening) (*listening)(reason);
}

}  // namespace TimelineExplanations
