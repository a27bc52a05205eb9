#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vesk {

// The pending answer of one artwork request: image bytes known to decode,
// or nothing. Copies share one answer. A cancelled request still finishes
// (when the lookup it waits on ends) and then always gives nothing. Every
// operation may be called from any thread.
class ArtworkFuture {
public:
    using Result = std::optional<QByteArray>;
    using Callback = std::function<void(const Result&)>;

    ArtworkFuture();

    bool isFinished() const;
    bool isCancelled() const;
    // Blocks until the answer is there.
    Result wait() const;
    // The answer if it arrives within `timeout`; nothing otherwise (check
    // isFinished to tell the two apart).
    Result waitFor(std::chrono::milliseconds timeout) const;
    // Calls `callback` with the answer on `receiver`'s thread, unless the
    // receiver is gone by then; at once (queued) when already finished.
    void then(QObject* receiver, Callback callback) const;
    // Withdraws this request; the answer will be nothing.
    void cancel() const;

    // For the provider: what cancelling does besides marking this request,
    // and delivering the answer (once; later calls are ignored).
    void setCancelHandler(std::function<void()> handler) const;
    void finish(Result result) const;

private:
    struct State {
        mutable std::mutex lock;
        mutable std::condition_variable finishedSignal;
        bool finished = false;
        bool cancelled = false;
        Result result;
        std::function<void()> cancelHandler;
        std::vector<std::pair<QPointer<QObject>, Callback>> callbacks;
    };
    static void deliver(const QPointer<QObject>& receiver, Callback callback, Result result);

    std::shared_ptr<State> m_state;
};

} // namespace vesk
