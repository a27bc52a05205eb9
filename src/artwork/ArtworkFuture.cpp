/*
 * Holds one result behind a lock and gives it to blocked waiters and to callbacks. The first
 * finish settles it, wakes the waiters and queues the stored callbacks; a callback added later is
 * queued at once. Cancelling only marks the state and runs the handler, so waiters stay blocked
 * until finish is called.
 */
#include "ArtworkFuture.h"

#include <QMetaObject>

namespace vesk {

ArtworkFuture::ArtworkFuture()
    : m_state(std::make_shared<State>())
{
}

bool ArtworkFuture::isFinished() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->finished;
}

bool ArtworkFuture::isCancelled() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->cancelled;
}

ArtworkFuture::Result ArtworkFuture::wait() const
{
    std::unique_lock guard(m_state->lock);
    m_state->finishedSignal.wait(guard, [this] { return m_state->finished; });
    return m_state->result;
}

ArtworkFuture::Result ArtworkFuture::waitFor(std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(m_state->lock);
    // Nothing can mean a timeout or a finish without data; the return value alone does not tell
    // them apart.
    if (!m_state->finishedSignal.wait_for(guard, timeout, [this] { return m_state->finished; }))
        return std::nullopt;
    return m_state->result;
}

void ArtworkFuture::deliver(const QPointer<QObject>& receiver, Callback callback, Result result)
{
    if (!receiver)
        return;
    // Queued even when the receiver lives in the calling thread, so a callback never runs inside
    // then or finish.
    QMetaObject::invokeMethod(
        receiver.data(),
        [receiver, callback = std::move(callback), result = std::move(result)] {
            if (receiver)
                callback(result);
        },
        Qt::QueuedConnection);
}

void ArtworkFuture::then(QObject* receiver, Callback callback) const
{
    std::unique_lock guard(m_state->lock);
    // Tested under the lock that finish takes: a callback is either stored before finish collects
    // the list or finds the result here, and cannot fall between.
    if (!m_state->finished) {
        m_state->callbacks.emplace_back(QPointer<QObject>(receiver), std::move(callback));
        return;
    }
    const Result result = m_state->result;
    guard.unlock();
    deliver(QPointer<QObject>(receiver), std::move(callback), result);
}

void ArtworkFuture::cancel() const
{
    std::function<void()> handler;
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->cancelled || m_state->finished)
            return;
        m_state->cancelled = true;
        // Moved out so that it runs at most once and without the lock, which it would need itself
        // if it called finish.
        handler = std::move(m_state->cancelHandler);
    }
    if (handler)
        handler();
}

void ArtworkFuture::setCancelHandler(std::function<void()> handler) const
{
    std::lock_guard guard(m_state->lock);
    m_state->cancelHandler = std::move(handler);
}

void ArtworkFuture::finish(Result result) const
{
    std::vector<std::pair<QPointer<QObject>, Callback>> callbacks;
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->finished)
            return;
        m_state->finished = true;
        // A result that arrives after cancellation is dropped, and everyone receives nothing.
        m_state->result = m_state->cancelled ? std::nullopt : std::move(result);
        m_state->cancelHandler = nullptr;
        callbacks.swap(m_state->callbacks);
        // The argument may have been moved from above; taking the settled value back gives
        // callbacks the same result as waiters.
        result = m_state->result;
    }
    m_state->finishedSignal.notify_all();
    for (auto& [receiver, callback] : callbacks)
        deliver(receiver, std::move(callback), result);
}

} // namespace vesk
