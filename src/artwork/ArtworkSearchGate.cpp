/*
 * Spaces out request starts by remembering only the last one; a caller told to wait holds no
 * reservation and has to ask again.
 */
#include "ArtworkSearchGate.h"

#include "core/VeskUptime.h"

#include <algorithm>

namespace vesk {

ArtworkSearchGate& ArtworkSearchGate::shared()
{
    static ArtworkSearchGate gate;
    return gate;
}

ArtworkSearchGate::ArtworkSearchGate(double intervalSeconds)
    : m_interval(intervalSeconds)
{
}

double ArtworkSearchGate::tryStart()
{
    std::lock_guard guard(m_lock);
    const double now = uptimeSeconds();
    if (m_hasStarted) {
        const double remaining = m_lastStart + m_interval - now;
        // With an interval of 3.1 and a start at 10.0, asking at 11.0 gives 2.1.
        if (remaining > 0)
            return std::min(remaining, m_interval);
    }
    m_hasStarted = true;
    m_lastStart = now;
    return 0;
}

} // namespace vesk
