// Telling the user about state files that could not be used as they stood:
// the preferences, the library, the title cache and the other files in the
// program's folders. A load that sets a copy aside (or leaves it for the
// next save to set aside) records a notice; the state shows the notices of
// its own folders in one sentence on the error line, at start and whenever
// a later load (the title cache, read by the first scan) adds one.

#include "state/appstate/AppState.h"

#include "library/MusicLibraryStore.h"
#include "platform/VeskPreferences.h"

#include "core/VeskAppFolders.h"
#include "core/VeskAtomicPersistence.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

namespace vesk {

void AppState::watchSetAsideNotices()
{
    m_stateFolders = {VeskAtomicPersistence::parentDirectory(m_preferences.filePath())};
    if (VeskResult<QString> data = VeskAppFolders::dataDirectory())
        m_stateFolders.append(*data);
    QPointer<AppState> self(this);
    m_setAsideObserver = VeskSetAsideNotices::addObserver([self] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self)
                self->showSetAsideNotices();
        }, Qt::QueuedConnection);
    });
    // A library that later fails to save says so on the same line.
    connect(m_library.get(), &MusicLibraryStore::errorTextChanged, this, [this](const QString& text) {
        if (!text.isEmpty())
            setErrorMessage(text);
    });
    showSetAsideNotices();
}

void AppState::showSetAsideNotices()
{
    const QList<VeskSetAsideNotice> added = VeskSetAsideNotices::take(m_stateFolders);
    if (added.isEmpty())
        return;
    // While the sentence of earlier notices is still up, it grows to name
    // the new files too; once dismissed, only the new ones are named.
    const bool stillShown = !m_setAsideNotices.isEmpty()
        && m_errorMessage == VeskSetAsideNotices::sentence(m_setAsideNotices);
    if (!stillShown)
        m_setAsideNotices.clear();
    m_setAsideNotices.append(added);
    const QString sentence = VeskSetAsideNotices::sentence(m_setAsideNotices);
    qWarning().noquote() << sentence;
    setErrorMessage(sentence);
}

} // namespace vesk
