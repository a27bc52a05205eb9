// Importing radio playlist files: each file is read and parsed on the thread
// pool, one at a time, and its stations are merged on the main thread. The
// list is sorted and announced once, when the import ends, also when it is
// cancelled; until then every file that changed the list renews the save
// generation, so a save at quit writes what was merged so far.

#include "InternetRadioStore.h"

#include "RadioPlaylistStations.h"
#include "RadioStationFile.h"
#include "RadioStationMerge.h"

#include <core/VeskTaskContext.h>
#include <core/VeskUuid.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

struct InternetRadioStore::PlaylistImport {
    QList<QUrl> files;
    qsizetype nextFile = 0;
    std::stop_token stop;
    ImportDone done;
    // Stream key → position in the list; the first station of a key wins.
    QHash<QString, qsizetype> positionByKey;
    // The revision the index was built at: another change of the list
    // between two files makes it stale.
    qint64 indexRevision = 0;
    // New streams refused by the full list, so each is counted once.
    QSet<QString> refusedKeys;
    RadioPlaylistImportResult result;
    bool changed = false;
};

void InternetRadioStore::importPlaylistFiles(const QList<QUrl>& files, std::stop_token stop, ImportDone done)
{
    auto import = std::make_shared<PlaylistImport>();
    import->files = files.mid(0, kMaximumImportFiles);
    import->stop = std::move(stop);
    import->done = std::move(done);
    import->indexRevision = m_revision - 1;  // built before the first merge
    importNextPlaylistFile(import);
}

void InternetRadioStore::importNextPlaylistFile(const std::shared_ptr<PlaylistImport>& import)
{
    if (import->stop.stop_requested()) {
        finishPlaylistImport(import, VeskError::cancelled());
        return;
    }
    if (import->nextFile >= import->files.size()) {
        finishPlaylistImport(import, std::nullopt);
        return;
    }
    const QUrl file = import->files[import->nextFile++];
    QPointer<InternetRadioStore> self(this);
    QThreadPool::globalInstance()->start([self, import, file] {
        // Only local files are read; anything else contributes nothing.
        VeskResult<QList<InternetRadioStation>> read = QList<InternetRadioStation>();
        if (file.isLocalFile()) {
            VeskTaskContext::Scope scope(import->stop);
            read = RadioPlaylistStations::readFile(file.toLocalFile());
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, import, read = std::move(read)] {
            if (!self)
                return;
            if (import->stop.stop_requested()) {
                self->finishPlaylistImport(import, VeskError::cancelled());
                return;
            }
            // A refused file ends the import with its reason; what the
            // files before it added stays.
            if (!read.ok()) {
                self->finishPlaylistImport(import, read.error());
                return;
            }
            self->mergeImportedStations(import, *read);
        }, Qt::QueuedConnection);
    });
}

void InternetRadioStore::mergeImportedStations(const std::shared_ptr<PlaylistImport>& import,
    const QList<InternetRadioStation>& read)
{
    finishLoading();
    if (import->indexRevision != m_revision) {
        import->positionByKey.clear();
        import->positionByKey.reserve(m_stations.size());
        for (qsizetype i = 0; i < m_stations.size(); ++i)
            import->positionByKey.insert(m_stations[i].urlKey(), i);  // insert keeps the first
        import->indexRevision = m_revision;
    }
    bool changedThisFile = false;
    bool cancelled = false;
    for (const InternetRadioStation& station : read) {
        if (import->stop.stop_requested()) {
            cancelled = true;
            break;
        }
        const QString key = station.urlKey();
        const auto known = import->positionByKey.constFind(key);
        if (known == import->positionByKey.constEnd()) {
            if (m_stations.size() >= RadioStationFile::kMaximumStations) {
                // The user hears how many did not fit instead of being told
                // that nothing new was found.
                if (!import->refusedKeys.contains(key)) {
                    import->refusedKeys.insert(key);
                    ++import->result.notAddedCount;
                }
                continue;
            }
            import->positionByKey.insert(key, m_stations.size());
            m_idByKey.insert(key, station.id);
            m_stations.append(station);
            m_hasUnsortedStations = true;
            ++import->result.addedCount;
            changedThisFile = true;
            continue;
        }
        InternetRadioStation& saved = m_stations[*known];
        InternetRadioStation refreshed = mergedRadioStation(saved, station);
        if (refreshed != saved) {
            saved = std::move(refreshed);
            m_hasUnsortedStations = true;
            changedThisFile = true;
        }
    }
    if (changedThisFile) {
        import->changed = true;
        // Not announced until the import ends, but a save at quit must not
        // take the list for one already written.
        m_persistenceGeneration = makeUuid();
    }
    if (cancelled) {
        finishPlaylistImport(import, VeskError::cancelled());
        return;
    }
    importNextPlaylistFile(import);
}

void InternetRadioStore::finishPlaylistImport(const std::shared_ptr<PlaylistImport>& import,
    const std::optional<VeskError>& failure)
{
    if (import->changed)
        sortAndReport();
    ImportDone done = std::move(import->done);
    if (!done)
        return;
    if (failure)
        done(*failure);
    else
        done(import->result);
}

} // namespace vesk
