#pragma once

#include "core/VeskSetAsideNotices.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk {

// Telling the user about state files that could not be used as they stood:
// the preferences, the library, the title cache and the other files in the
// program's folders. A load that sets a copy aside (or leaves it for the
// next save to set aside) records a notice; this shows the notices of its
// own folders in one sentence on the error line, at start and whenever a
// later load (the title cache, read by the first scan) adds one.
// Main thread only.
class StateFileNotices : public QObject {
public:
    // `shown` answers what the error line shows now; `show` puts a sentence
    // on it.
    StateFileNotices(std::function<std::optional<QString>()> shown, std::function<void(const QString&)> show,
        QObject* parent = nullptr);
    ~StateFileNotices() override;

    // The folders of the program's state files: that of the preferences
    // file `preferencesFile` and the data folder.
    static QStringList programStateFolders(const QString& preferencesFile);

    // Shows the notices of `folders` so far and those that come later.
    void watch(const QStringList& folders);
    // Hears of no new notices any more.
    void stopWatching();

private:
    void showNewNotices();

    std::function<std::optional<QString>()> m_shown;
    std::function<void(const QString&)> m_show;
    QStringList m_folders;
    QList<VeskSetAsideNotice> m_notices;
    quint64 m_observer = 0;
};

} // namespace vesk
