/*
 * Posts work to another thread and waits on a flag that is set by the destruction of the posted
 * call, not by the work itself, so a dropped call wakes the waiter too.
 */
#include "state/intake/MainThreadHandOff.h"

#include <QMetaObject>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace vesk {

namespace {

struct HandOffCompletion {
    std::mutex mutex;
    std::condition_variable_any done;
    bool isDone = false;
};

// Marks the hand-off complete when the posted call is destroyed: after it
// ran, or when the event loop dropped it unrun.
struct CompletionOnDestruction {
    explicit CompletionOnDestruction(std::shared_ptr<HandOffCompletion> completion)
        : completion(std::move(completion))
    {
    }
    CompletionOnDestruction(const CompletionOnDestruction&) = delete;
    CompletionOnDestruction& operator=(const CompletionOnDestruction&) = delete;
    std::shared_ptr<HandOffCompletion> completion;
    ~CompletionOnDestruction()
    {
        {
            // Set under the lock, so the waiter cannot miss the change between testing the flag
            // and going to sleep.
            std::lock_guard lock(completion->mutex);
            completion->isDone = true;
        }
        completion->done.notify_all();
    }
};

} // namespace

void runOnThreadOfAndWait(QObject* context, std::function<void()> work, std::stop_token stop)
{
    // Shared, because a stop lets the caller return while the posted call still exists and will
    // lock this mutex later.
    auto completion = std::make_shared<HandOffCompletion>();
    {
        auto marker = std::make_shared<CompletionOnDestruction>(completion);
        QMetaObject::invokeMethod(context, [marker = std::move(marker), work = std::move(work)] { work(); },
            Qt::QueuedConnection);
    }
    std::unique_lock lock(completion->mutex);
    // After a stop the work may still run later, so it must not refer to the caller's locals.
    completion->done.wait(lock, stop, [&] { return completion->isDone; });
}

} // namespace vesk
