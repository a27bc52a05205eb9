/*
 * Tracks the current holder as one id shared by the copies, null meaning free: claim() fills it,
 * release() empties it for a matching id, and releaseLater() queues that release on the
 * application object's thread.
 */
#include "ui/conversion/ConversionOperationToken.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vesk {

ConversionOperationToken::ConversionOperationToken()
    : m_holder(std::make_shared<QUuid>())
{
}

bool ConversionOperationToken::claim(const QUuid& id)
{
    if (isHeld() || id.isNull())
        return false;
    *m_holder = id;
    return true;
}

void ConversionOperationToken::release(const QUuid& id)
{
    if (*m_holder == id)
        *m_holder = QUuid();
}

void ConversionOperationToken::releaseLater(const QUuid& id) const
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [token = *this, id]() mutable { token.release(id); },
        Qt::QueuedConnection);
}

} // namespace vesk
