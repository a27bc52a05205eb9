#include "ArtworkExecutor.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>

namespace vesk {

ArtworkExecutor::ArtworkExecutor()
    : m_context(std::make_unique<QObject>())
{
    m_thread.setObjectName(QStringLiteral("Artwork"));
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

ArtworkExecutor::~ArtworkExecutor()
{
    shutdown();
}

bool ArtworkExecutor::post(std::function<void()> function)
{
    std::lock_guard guard(m_lock);
    if (!m_running)
        return false;
    return QMetaObject::invokeMethod(m_context.get(), std::move(function), Qt::QueuedConnection);
}

bool ArtworkExecutor::postAfter(int delayMs, std::function<void()> function)
{
    QObject* context = m_context.get();
    // The timer is made on the thread itself, so it belongs to the context
    // and goes with it at shutdown.
    return post([context, delayMs, function = std::move(function)]() mutable {
        QTimer::singleShot(std::max(0, delayMs), context, std::move(function));
    });
}

void ArtworkExecutor::shutdown()
{
    {
        std::lock_guard guard(m_lock);
        if (!m_running)
            return;
        m_running = false;
    }
    m_thread.quit();
    m_thread.wait();
    // Deleting the context discards the functions still queued for it.
    m_context.reset();
}

bool ArtworkExecutor::isCurrentThread() const
{
    return QThread::currentThread() == &m_thread;
}

} // namespace vesk
