#include "AudioOutputChangeObserver.h"

#include "platform/VeskDeviceChangeWatcher.h"

#include <utility>

namespace vesk {

AudioOutputChangeObserver::AudioOutputChangeObserver(std::function<void()> onChange,
    QString deviceFolder, QStringList configFiles)
    : m_onChange(std::move(onChange))
    , m_deviceFolder(std::move(deviceFolder))
    , m_configFiles(std::move(configFiles))
{
    m_thread.setObjectName(QStringLiteral("vesk.output-change-listener"));
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start(QThread::LowPriority);
    QMetaObject::invokeMethod(m_context, [this] { registerListeners(); }, Qt::QueuedConnection);
}

AudioOutputChangeObserver::~AudioOutputChangeObserver()
{
    invalidate();
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

QString AudioOutputChangeObserver::defaultDeviceFolder()
{
    return VeskDeviceChangeWatcher::defaultDeviceFolder();
}

QStringList AudioOutputChangeObserver::defaultConfigFiles()
{
    return VeskDeviceChangeWatcher::defaultConfigFiles();
}

void AudioOutputChangeObserver::registerListeners()
{
    if (m_invalidated)
        return;
    m_watcher = new VeskDeviceChangeWatcher(m_deviceFolder, m_configFiles);
    QObject::connect(m_watcher, &VeskDeviceChangeWatcher::changed, m_watcher, [this] {
        if (!m_invalidated)
            m_onChange();
    });
    // Without inotify nothing is reported after the first call; the owner
    // still gets its initial list.
    m_watcher->start();
    if (!m_invalidated)
        m_onChange();
}

void AudioOutputChangeObserver::invalidate()
{
    if (QThread::currentThread() == &m_thread) {
        removeListeners();
        return;
    }
    // The thread's queue runs this after any report already under way, so
    // nothing is reported once this returns.
    QMetaObject::invokeMethod(m_context, [this] { removeListeners(); }, Qt::BlockingQueuedConnection);
}

void AudioOutputChangeObserver::removeListeners()
{
    if (m_invalidated && !m_watcher)
        return;
    m_invalidated = true;
    // The watcher may be the sender of the report that is calling us.
    if (m_watcher) {
        m_watcher->stop();
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
}

} // namespace vesk
