#include "ui/conversion/ConversionOperationToken.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vesk {

ConversionOperationToken& ConversionOperationToken::converter()
{
    static ConversionOperationToken token;
    return token;
}

ConversionOperationToken& ConversionOperationToken::collectionExport()
{
    static ConversionOperationToken token;
    return token;
}

bool ConversionOperationToken::claim(const QUuid& id)
{
    if (isHeld() || id.isNull())
        return false;
    m_holder = id;
    return true;
}

void ConversionOperationToken::release(const QUuid& id)
{
    if (m_holder == id)
        m_holder = QUuid();
}

void ConversionOperationToken::releaseLater(const QUuid& id)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this, id] { release(id); }, Qt::QueuedConnection);
}

} // namespace vesk
