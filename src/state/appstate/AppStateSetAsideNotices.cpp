// The start-up notices of state files set aside (see StateFileNotices) and
// the library's save failures share the error line.

#include "state/appstate/AppState.h"

#include "library/MusicLibraryStore.h"
#include "platform/VeskPreferences.h"

#include "core/VeskAppFolders.h"
#include "core/VeskAtomicPersistence.h"

namespace vesk {

void AppState::watchSetAsideNotices()
{
    QStringList folders = {VeskAtomicPersistence::parentDirectory(m_preferences.filePath())};
    if (VeskResult<QString> data = VeskAppFolders::dataDirectory())
        folders.append(*data);
    // A library that later fails to save says so on the same line.
    connect(m_library.get(), &MusicLibraryStore::errorTextChanged, this, [this](const QString& text) {
        if (!text.isEmpty())
            setErrorMessage(text);
    });
    m_stateFileNotices.watch(folders);
}

} // namespace vesk
