#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QUuid>

namespace vesk::test {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired()) {
            // A starved run may reach the deadline without a turn of the
            // loop since: what fell due meanwhile has its turn first.
            QCoreApplication::processEvents();
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QString makeScratchFolder(const QString& hint)
{
    const QString base = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    const QString path = base + QLatin1Char('/') + hint + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(path);
    return path;
}

} // namespace vesk::test
