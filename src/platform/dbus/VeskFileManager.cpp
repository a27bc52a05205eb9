/*
 * Sends one ShowItems request for a local file over the session bus without waiting for an answer.
 */
#include "VeskFileManager.h"

#include <QDBusMessage>
#include <QUrl>

namespace vesk {

VeskFileManager::VeskFileManager(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

VeskStatus VeskFileManager::showItem(const QString& path)
{
    if (!m_bus.isConnected())
        return VeskError::generic(QStringLiteral("The file manager could not be reached."));
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ShowItems"));
    message << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    if (!m_bus.send(message))
        return VeskError::generic(QStringLiteral("The file manager could not be reached."));
    return {};
}

} // namespace vesk
