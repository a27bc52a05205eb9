/*
 * Implements a handle whose copies share one state, joining a stop source to a one-time end with
 * callbacks. Cancelling only requests a stop; the task has ended once end is called.
 */
#include "VeskOperationTask.h"

#include <vector>

namespace vesk {

struct VeskOperationTask::State {
    std::stop_source stop;
    bool ended = false;
    std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> callbacks;
};

VeskOperationTask::VeskOperationTask()
    : m_state(std::make_shared<State>())
{
}

void VeskOperationTask::cancel() const
{
    m_state->stop.request_stop();
}

bool VeskOperationTask::isCancelled() const
{
    return m_state->stop.stop_requested();
}

std::stop_token VeskOperationTask::stopToken() const
{
    return m_state->stop.get_token();
}

void VeskOperationTask::end() const
{
    if (m_state->ended)
        return;
    m_state->ended = true;
    // Moving the list out frees the callbacks, with any task copies they capture, when this call
    // returns.
    auto callbacks = std::move(m_state->callbacks);
    m_state->callbacks.clear();
    // The token is checked just before its callback, so one callback can still withdraw a later
    // one.
    for (auto& [alive, callback] : callbacks)
        if (!alive.expired())
            callback();
}

bool VeskOperationTask::hasEnded() const
{
    return m_state->ended;
}

std::shared_ptr<void> VeskOperationTask::whenEnded(std::function<void()> callback) const
{
    auto token = std::make_shared<int>(0);
    if (m_state->ended) {
        callback();
        return token;
    }
    m_state->callbacks.emplace_back(token, std::move(callback));
    return token;
}

} // namespace vesk
