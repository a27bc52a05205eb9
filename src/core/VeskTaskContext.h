#pragma once

#include "VeskResult.h"

#include <stop_token>

namespace vesk {

// The cancellation state of the background task that runs on the calling
// thread. Deep code (a digest read, a folder walk) asks it without being
// handed a token; outside a task it never reports cancellation.
class VeskTaskContext {
public:
    static std::stop_token currentStopToken();
    static bool isCancelled();
    // An error value of the cancellation domain when the current task has
    // been cancelled, success otherwise.
    static VeskStatus checkCancellation();

    // Makes `token` the current task's token on this thread for the scope's
    // lifetime; scopes nest.
    class Scope {
    public:
        explicit Scope(std::stop_token token);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::stop_token m_previous;
    };
};

} // namespace vesk
