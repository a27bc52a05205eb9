#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vesk {

// One background thread that runs submitted tasks one after another, in the
// order they were submitted. Destroying it runs every task already submitted,
// then joins the thread.
class VeskSerialWorkerThread {
public:
    VeskSerialWorkerThread();
    ~VeskSerialWorkerThread();
    VeskSerialWorkerThread(const VeskSerialWorkerThread&) = delete;
    VeskSerialWorkerThread& operator=(const VeskSerialWorkerThread&) = delete;

    // Any thread; returns at once.
    void submit(std::function<void()> task);
    bool isOnWorkerThread() const;

private:
    void run();

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread; // last: starts after every field is ready
};

} // namespace vesk
