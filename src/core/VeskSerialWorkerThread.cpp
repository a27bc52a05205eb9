/*
 * Runs queued tasks on one thread: submit() appends under the mutex and wakes run(), which takes
 * tasks from the front. The destructor sets the stop flag under the same mutex, and the loop ends
 * only once the queue is empty.
 */
#include "VeskSerialWorkerThread.h"

namespace vesk {

VeskSerialWorkerThread::VeskSerialWorkerThread()
    : m_thread([this] { run(); })
{
}

VeskSerialWorkerThread::~VeskSerialWorkerThread()
{
    {
        std::lock_guard guard(m_queueMutex);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    m_thread.join();
}

void VeskSerialWorkerThread::run()
{
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock guard(m_queueMutex);
            m_queueChanged.wait(guard, [&] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return; // stopping with nothing left
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs with the mutex released, so a task may call submit() itself without deadlocking.
        task();
    }
}

void VeskSerialWorkerThread::submit(std::function<void()> task)
{
    {
        std::lock_guard guard(m_queueMutex);
        m_tasks.push_back(std::move(task));
    }
    m_queueChanged.notify_one();
}

bool VeskSerialWorkerThread::isOnWorkerThread() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

} // namespace vesk
