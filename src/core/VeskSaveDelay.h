#pragma once

#include <QtGlobal>

#include <optional>

namespace vesk {

// When a debounced save runs. Each change asks again: the save waits for a
// quiet spell of `quietMilliseconds` after the latest change, but never
// longer than `longestWaitMilliseconds` after the first change it has not
// saved yet, so that a steady run of changes still reaches the disk. Times
// are readings of one monotonic clock in milliseconds. Not thread-safe.
class VeskSaveDelay {
public:
    VeskSaveDelay(qint64 quietMilliseconds, qint64 longestWaitMilliseconds);

    // A change at `now`: how many milliseconds from now the save should run.
    // A save scheduled for an earlier change is replaced by this one.
    qint64 delayAfterChange(qint64 now);
    // The pending changes were saved (or no longer need saving): the next
    // change starts a new longest wait.
    void saved() { m_firstUnsaved.reset(); }
    bool hasUnsavedChanges() const { return m_firstUnsaved.has_value(); }

    // The monotonic clock the callers read, in milliseconds.
    static qint64 now();

private:
    qint64 m_quiet;
    qint64 m_longestWait;
    std::optional<qint64> m_firstUnsaved;
};

} // namespace vesk
