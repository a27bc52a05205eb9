#include "VeskSaveDelay.h"

#include <algorithm>
#include <chrono>

namespace vesk {

VeskSaveDelay::VeskSaveDelay(qint64 quietMilliseconds, qint64 longestWaitMilliseconds)
    : m_quiet(std::max<qint64>(0, quietMilliseconds))
    , m_longestWait(std::max(m_quiet, longestWaitMilliseconds))
{
}

qint64 VeskSaveDelay::delayAfterChange(qint64 now)
{
    // A clock reading before the first unsaved change can only come from a
    // caller's mistake; it starts the wait afresh rather than never saving.
    if (!m_firstUnsaved || now < *m_firstUnsaved)
        m_firstUnsaved = now;
    const qint64 deadline = *m_firstUnsaved + m_longestWait;
    return std::clamp<qint64>(deadline - now, 0, m_quiet);
}

qint64 VeskSaveDelay::now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace vesk
