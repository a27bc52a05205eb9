/*
 * Puts the set-aside notices recorded for the watched folders on a display that the caller
 * supplies as two functions. watch registers an observer and then drains what is already recorded;
 * later records reach showNewNotices through the event loop. m_notices remembers what the
 * displayed sentence names, so that a later drain can extend it.
 */
#include "state/saved/StateFileNotices.h"

#include "core/VeskAppFolders.h"
#include "core/VeskAtomicPersistence.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

namespace vesk {

StateFileNotices::StateFileNotices(std::function<std::optional<QString>()> shown,
    std::function<void(const QString&)> show, QObject* parent)
    : QObject(parent)
    , m_shown(std::move(shown))
    , m_show(std::move(show))
{
}

StateFileNotices::~StateFileNotices()
{
    stopWatching();
}

QStringList StateFileNotices::programStateFolders(const QString& preferencesFile)
{
    QStringList folders = {VeskAtomicPersistence::parentDirectory(preferencesFile)};
    if (VeskResult<QString> data = VeskAppFolders::dataDirectory())
        folders.append(*data);
    return folders;
}

void StateFileNotices::watch(const QStringList& folders)
{
    m_folders = folders;
    QPointer<StateFileNotices> self(this);
    // The observer is registered before the first drain, so a notice recorded in between is not
    // missed. The call is queued to the application object's thread, and self is tested there
    // because this object may be gone by then.
    m_observer = VeskSetAsideNotices::addObserver([self] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self)
                self->showNewNotices();
        }, Qt::QueuedConnection);
    });
    showNewNotices();
}

void StateFileNotices::stopWatching()
{
    VeskSetAsideNotices::removeObserver(std::exchange(m_observer, 0));
}

void StateFileNotices::showNewNotices()
{
    const QList<VeskSetAsideNotice> added = VeskSetAsideNotices::take(m_folders);
    if (added.isEmpty())
        return;
    // While the sentence of earlier notices is still up, it grows to name
    // the new files too; once dismissed, only the new ones are named.
    const bool stillShown = !m_notices.isEmpty() && m_shown() == VeskSetAsideNotices::sentence(m_notices);
    // A display that is empty or holds another message counts as dismissed.
    if (!stillShown)
        m_notices.clear();
    m_notices.append(added);
    const QString sentence = VeskSetAsideNotices::sentence(m_notices);
    qWarning().noquote() << sentence;
    m_show(sentence);
}

} // namespace vesk
