#pragma once

#include "InternetRadioStation.h"
#include "RadioPlaylistImportResult.h"
#include "RadioStationAddOutcome.h"

#include <core/VeskCoalescingWriter.h>
#include <core/VeskResult.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vesk {

class VeskPreferences;

// The user's saved stations, kept in list order (favourites, presets, names)
// and saved 0.35 s after the last of a burst of changes on a background
// writer. Main thread only.
//
// A store made to load in the background is there at once and reads a long
// file on the thread pool (10,000 stations take a moment to read and sort;
// a short file is read at once, so that a window over it never shows a
// list still loading). `isLoaded` tells whether the list is in, and
// `loaded` says when it came. Whatever reads or changes the list before then
// waits for the reading, or reads the file itself when the pool had not
// begun: nobody sees the list before it is read.
class InternetRadioStore : public QObject {
    Q_OBJECT

public:
    static constexpr int kSaveDelayMilliseconds = 350;
    static constexpr qint64 kSettledSeedVersion = 2;
    // The largest station file a store made to load in the background still
    // reads at once (about 700 stations).
    static constexpr qint64 kReadAtOnceBytes = 256 * 1024;
    static inline const QString kSeedVersionKey = QStringLiteral("InternetRadio.defaultSeedVersion");

    // Loads `filePath` and, the first time a user has no stations, gives
    // them the default ones (remembered in `preferences`).
    InternetRadioStore(QString filePath, VeskPreferences& preferences, QObject* parent = nullptr);
    // The same, a long file read in the background.
    struct LoadInBackground {};
    InternetRadioStore(QString filePath, VeskPreferences& preferences, LoadInBackground, QObject* parent = nullptr);
    ~InternetRadioStore() override;

    bool isLoaded() const { return !m_pendingLoad; }
    // Waits for the list while it is being read.
    const QList<InternetRadioStation>& stations() const;
    qint64 revision() const { return m_revision; }
    const QString& filePath() const { return m_filePath; }

    // Adds a new stream or refreshes the entry of a known one; a refresh
    // takes only the values the new station has and never loses the
    // favourite mark, preset, id or date of addition.
    RadioStationAddOutcome add(const InternetRadioStation& station);
    void removeStations(const QSet<QUuid>& ids);
    void toggleFavorite(const QUuid& id);
    // Gives the station `preset` (1 to 9), taking it from any other holder;
    // nothing or a number out of range clears the station's preset.
    void assignPreset(std::optional<qint64> preset, const QUuid& id);
    std::optional<InternetRadioStation> station(qint64 preset) const;

    // The revision after `revision`: one more, and 1 after the largest value.
    static qint64 nextRevision(qint64 revision);

    // Records a change: raises the revision and starts the delayed save.
    void stationsDidChange();
    // Writes the current list at once (after any pending write); at quit.
    // Nothing while the list is still read: the file holds it.
    void saveNow();

    // ---- Importing playlist files (InternetRadioStoreImport.cpp) ----
    static constexpr qsizetype kMaximumImportFiles = 256;
    using ImportDone = std::function<void(VeskResult<RadioPlaylistImportResult>)>;
    // Reads the first 256 of `files` (local playlist files; anything else
    // contributes nothing) one at a time on the thread pool and merges their
    // stations into the list as `add` does, appending new streams while the
    // list has room. The list is sorted and saved once, when the import ends.
    // `done` runs on the main thread with the counts, with the cancellation
    // error once `stop` was requested, or with the reason a file was refused
    // (an XSPF document the XML reader does not accept), which ends the
    // import; what was merged before then stays, sorted and saved. Nothing
    // runs once the store is gone.
    void importPlaylistFiles(const QList<QUrl>& files, std::stop_token stop, ImportDone done);

    // Completed file writes, for tests.
    quint64 completedWriteCount() const;

Q_SIGNALS:
    // The list read in the background is in; once.
    void loaded();
    void stationsChanged();
    void revisionChanged(qint64 revision);

private:
    using Writer = VeskCoalescingWriter<QList<InternetRadioStation>>;
    struct PendingLoad;

    // Reads the file at once, or starts reading it in the background.
    InternetRadioStore(const QString& filePath, VeskPreferences& preferences, bool readAtOnce, QObject* parent);
    static bool isShortFile(const QString& filePath);

    // Takes in the list read in the background, waiting for it (or reading
    // it here) when it is not read yet; `loaded` follows on the next turn
    // unless `announceNow`.
    void finishLoading(bool announceNow = false);
    // Whether the defaults were given.
    bool applyDefaultSeedsIfNeeded();
    void schedulePersistence();
    void writeDelayedSave();
    Writer& writer();
    void sortAndReport();
    void rebuildKeyIndex();

    struct PlaylistImport;
    void importNextPlaylistFile(const std::shared_ptr<PlaylistImport>& import);
    void mergeImportedStations(const std::shared_ptr<PlaylistImport>& import, const QList<InternetRadioStation>& read);
    // Without a failure, the import reports its counts.
    void finishPlaylistImport(const std::shared_ptr<PlaylistImport>& import, const std::optional<VeskError>& failure);

    QString m_filePath;
    VeskPreferences& m_preferences;
    // While the list is read in the background.
    std::shared_ptr<PendingLoad> m_pendingLoad;
    QList<InternetRadioStation> m_stations;
    // The id of the station that holds each stream key, so adding one
    // station to a long list does not compute every saved station's key.
    QHash<QString, QUuid> m_idByKey;
    qint64 m_revision = 0;
    // An import appends stations unsorted until it ends.
    bool m_hasUnsortedStations = false;
    std::unique_ptr<Writer> m_writer;
    QTimer m_saveTimer;
    QUuid m_persistenceGeneration;
};

} // namespace vesk
