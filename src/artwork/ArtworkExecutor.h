#pragma once

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>

namespace vesk {

// One thread that runs posted functions one after another, in order. An
// object whose fields only such functions touch is serialized without locks.
// `post` may be called from any thread; after `shutdown` (the owner's
// destructor) it drops what it is given, and functions still queued are
// destroyed unrun. Shared so that pool tasks can post results back without
// keeping the owner alive.
class ArtworkExecutor {
public:
    ArtworkExecutor();
    ~ArtworkExecutor();
    ArtworkExecutor(const ArtworkExecutor&) = delete;
    ArtworkExecutor& operator=(const ArtworkExecutor&) = delete;

    // Whether `function` was queued.
    bool post(std::function<void()> function);
    // Runs `function` on the thread once `delayMs` milliseconds have passed,
    // unless shut down before.
    bool postAfter(int delayMs, std::function<void()> function);
    // Stops the thread after the function now running; waits for it.
    void shutdown();
    bool isCurrentThread() const;

private:
    std::mutex m_lock;
    bool m_running = true;
    QThread m_thread;
    std::unique_ptr<QObject> m_context;
};

} // namespace vesk
