#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace vesk {

// Runs the exports of one kind one after another, so that two never write at
// the same time: a task started while another runs waits for it; a later
// task replaces the one waiting (that one was superseded before it began).
// Each task calls `finished()` exactly once when it is over. Main thread.
class SerialExportQueue {
public:
    void run(std::function<void()> task)
    {
        if (m_isRunning) {
            m_waiting = std::move(task);
            return;
        }
        m_isRunning = true;
        task();
    }

    void finished()
    {
        m_isRunning = false;
        if (std::optional<std::function<void()>> next = std::exchange(m_waiting, std::nullopt))
            run(std::move(*next));
    }

    bool isRunning() const { return m_isRunning; }

private:
    bool m_isRunning = false;
    std::optional<std::function<void()>> m_waiting;
};

} // namespace vesk
