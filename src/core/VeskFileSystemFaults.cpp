/*
 * Keeps one process-wide list of faults, plus one hook, which failNext and
 * setAfterCommitRenameHook arm and reset clears. injectedFailure searches the list for the call
 * and path and uses up one shot of the first entry that matches; runAfterCommitRenameHook calls
 * the hook. Both test an atomic flag first and take the lock only when it is set.
 */
#include "VeskFileSystemFaults.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace vesk::VeskFileSystemFaults {

namespace {

struct Fault {
    Call call;
    int errnoValue;
    int remaining;
    QString pathFragment;
};

struct Registry {
    std::mutex lock;
    std::vector<Fault> faults;
    std::function<void(const QString&)> afterCommitRename;
};

std::atomic<bool> g_armed = false;

// Process-wide like the system calls it stands in front of.
Registry& registry()
{
    static Registry* instance = new Registry; // never destroyed
    return *instance;
}

} // namespace

void failNext(Call call, int errnoValue, int times, const QString& pathFragment)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.faults.push_back(Fault{call, errnoValue, times, pathFragment});
    g_armed = true;
}

void setAfterCommitRenameHook(std::function<void(const QString&)> hook)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.afterCommitRename = std::move(hook);
    g_armed = true;
}

void reset()
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.faults.clear();
    r.afterCommitRename = nullptr;
    g_armed = false;
}

int injectedFailure(Call call, const QString& path)
{
    if (!g_armed.load(std::memory_order_relaxed))
        return 0;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (auto it = r.faults.begin(); it != r.faults.end(); ++it) {
        if (it->call != call || it->remaining <= 0)
            continue;
        if (!it->pathFragment.isEmpty() && !path.contains(it->pathFragment))
            continue;
        // Copied out first, because the erase below destroys the entry. With times = 2, the first
        // match leaves 1 and the second removes it.
        const int value = it->errnoValue;
        if (--it->remaining == 0)
            r.faults.erase(it);
        return value;
    }
    return 0;
}

void runAfterCommitRenameHook(const QString& destination)
{
    if (!g_armed.load(std::memory_order_relaxed))
        return;
    // The hook is copied under the lock but called after its release, so it may itself call
    // failNext or reset without deadlocking on the mutex.
    std::function<void(const QString&)> hook;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        hook = r.afterCommitRename;
    }
    if (hook)
        hook(destination);
}

} // namespace vesk::VeskFileSystemFaults
