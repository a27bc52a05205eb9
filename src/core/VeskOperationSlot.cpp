/*
 * Pairs a fresh UUID with a fresh stop source for each operation. start() goes through cancel(),
 * so the earlier operation is told to stop before its id is replaced; finish() clears both without
 * requesting a stop.
 */
#include "VeskOperationSlot.h"

#include "VeskUuid.h"

namespace vesk {

VeskOperationSlot::Ticket VeskOperationSlot::start()
{
    cancel();
    m_stop = std::stop_source();
    m_id = makeUuid();
    return Ticket{m_id, m_stop.get_token()};
}

void VeskOperationSlot::cancel()
{
    if (m_stop.stop_possible())
        m_stop.request_stop();
    m_stop = std::stop_source(std::nostopstate);
    m_id = QUuid();
}

void VeskOperationSlot::requestStop()
{
    if (m_stop.stop_possible())
        m_stop.request_stop();
}

void VeskOperationSlot::finish(const QUuid& id)
{
    if (isCurrent(id)) {
        m_id = QUuid();
        m_stop = std::stop_source(std::nostopstate);
    }
}

} // namespace vesk
