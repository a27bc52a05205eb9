#pragma once

#include "core/VeskResult.h"

#include <QDBusConnection>
#include <QString>

namespace vesk {

// The desktop's file manager, reached through the
// org.freedesktop.FileManager1 interface on the session bus.
class VeskFileManager {
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");

    explicit VeskFileManager(QDBusConnection bus = QDBusConnection::sessionBus());

    // Asks the file manager to open a window with the file at `path` (an
    // absolute path) selected. Does not wait for the file manager: fails
    // only when there is no bus to send the request on.
    VeskStatus showItem(const QString& path);

private:
    QDBusConnection m_bus;
};

} // namespace vesk
