#pragma once

#include <functional>
#include <memory>
#include <stop_token>

namespace vesk {

// The handle of one suite operation's work: a stop source its work observes,
// and the moment the work ends. Copies share one task. `end` and the ended
// callbacks belong to the main thread; `stopToken` may be read anywhere.
class VeskOperationTask {
public:
    VeskOperationTask();

    void cancel() const;
    bool isCancelled() const;
    std::stop_token stopToken() const;

    // The work says it is over (it returned, whatever it reported). Only the
    // first call counts.
    void end() const;
    bool hasEnded() const;
    // Runs `callback` once when the task ends (at once when it already has).
    // Returns a token; resetting the last copy of it withdraws the callback.
    std::shared_ptr<void> whenEnded(std::function<void()> callback) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vesk
