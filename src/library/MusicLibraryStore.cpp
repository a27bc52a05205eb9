#include "MusicLibraryStore.h"

#include "core/VeskMemoryAdvice.h"
#include "core/VeskOwnWorkingFiles.h"
#include "core/VeskPaths.h"

#include "LibraryLimits.h"
#include "LibraryNormalization.h"
#include "LibraryParallelRange.h"
#include "MusicLibrarySnapshot.h"
#include "MusicLibraryRepository.h"

#include <core/VeskUuid.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace vesk {

namespace {

// Parts in which loaded records and playlists are cleaned in parallel.
constexpr qsizetype kRecordsPerNormalizingPart = 4096;
constexpr qsizetype kPlaylistsPerNormalizingPart = 8;

bool isBlank(const QString& text)
{
    for (QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// Breaks every circle of parents: the folder whose walk finds a circle
// becomes top level.
void breakFolderCycles(QList<PlaylistFolder>& folders)
{
    QHash<QUuid, QUuid> parentOf;
    for (const PlaylistFolder& folder : folders) {
        if (folder.parentID)
            parentOf.insert(folder.id, *folder.parentID);
    }
    QSet<QUuid> sound;
    for (PlaylistFolder& folder : folders) {
        QSet<QUuid> visited{folder.id};
        QUuid current = folder.id;
        while (true) {
            if (sound.contains(current) || !parentOf.contains(current)) {
                sound.unite(visited);
                break;
            }
            const QUuid parent = parentOf.value(current);
            if (visited.contains(parent)) {
                folder.parentID.reset();
                parentOf.remove(folder.id);
                sound.insert(folder.id);
                break;
            }
            visited.insert(parent);
            current = parent;
        }
    }
}

} // namespace

MusicLibraryStore::MusicLibraryStore(std::shared_ptr<MusicLibraryRepository> repository, QObject* parent)
    : QObject(parent)
    , m_persistenceGeneration(makeUuid())
    , m_repository(std::move(repository))
{
    m_persistenceTimer.setSingleShot(true);
    connect(&m_persistenceTimer, &QTimer::timeout, this, &MusicLibraryStore::saveNow);

    QPointer<MusicLibraryStore> self(this);
    m_repository->setWriteFailureObserver([self](const VeskError& error) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, error] {
            if (self)
                self->reportSaveFailure(error);
        }, Qt::QueuedConnection);
    });
    loadLibrary();
}

MusicLibraryStore::~MusicLibraryStore()
{
    m_repository->setWriteFailureObserver({});
}

void MusicLibraryStore::setErrorText(const QString& text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged(m_errorText);
}

void MusicLibraryStore::reportSaveFailure(const VeskError& error)
{
    if (m_saveFailureReported)
        return;
    m_saveFailureReported = true;
    QString text = QStringLiteral("The music library could not be saved.");
    if (!error.message.isEmpty())
        text += u' ' + error.message;
    setErrorText(text);
}

void MusicLibraryStore::loadLibrary()
{
    MusicLibraryLoadResult loaded = m_repository->load();
    if (!loaded.snapshot || loaded.snapshot->version != kLibraryFormatVersion) {
        m_recordChanges.reset(m_tracks.size());
        rebuildTrackIndex();
        m_unusableFileFound = loaded.unusableFileFound;
        if (m_unusableFileFound) {
            setErrorText(QStringLiteral(
                "The music library file could not be read, so the library starts empty. "
                "The file is kept: it is set aside, not overwritten, when the library is next saved."));
        }
        return;
    }
    MusicLibrarySnapshot& snapshot = *loaded.snapshot;
    m_appliedFileMoves = snapshot.appliedFileMoves;
    m_fileMovesOnDisk = snapshot.appliedFileMoves;

    // Records: the first of each id survives; the list is compacted in place
    // and the index built on the way (it is what rebuildTrackIndex makes).
    // The records stay in the blocks the reader made them in: they are
    // moved only within them, and the list becomes the store's as it is.
    LibraryRecordList records = std::move(snapshot.tracks);
    records.truncate(kMaxLibraryTracks);
    // Only a list someone else still holds has blocks to copy here.
    records.detachAll();
    const qsizetype considered = records.size();
    m_trackIndexByID.clear();
    m_trackIndexByID.reserve(considered);
    // The canonical forms are worked out on all cores first, and with them
    // which records name one of Vesk's own working files that is gone: a
    // staged tag write or embed that a watched folder once passed on, whose
    // record would point at nothing for good. Only such a name costs a look
    // at the disk.
    std::vector<QString> keys(static_cast<size_t>(considered));
    std::vector<unsigned char> deadWorkingFile(static_cast<size_t>(considered));
    LibraryParallelRange::forEachPart(considered, kRecordsPerNormalizingPart,
        [&keys, &deadWorkingFile, &records](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                const LibraryTrackRecord& record = records.at(i);
                keys[static_cast<size_t>(i)] = LibraryNormalization::canonicalID(record.id);
                deadWorkingFile[static_cast<size_t>(i)] =
                    isOwnWorkingFilePath(record.path) && !QFileInfo::exists(record.path);
            }
        });
    qsizetype kept = 0;
    qsizetype droppedWorkingFiles = 0;
    for (qsizetype i = 0; i < considered; ++i) {
        LibraryTrackRecord& record = records.writableAt(i);
        if (record.id.isEmpty() || !VeskPaths::isSafeLocalPath(record.path))
            continue;
        if (deadWorkingFile[static_cast<size_t>(i)]) {
            ++droppedWorkingFiles;
            continue;
        }
        const qsizetype known = m_trackIndexByID.size();
        qint64& position = m_trackIndexByID[std::move(keys[static_cast<size_t>(i)])];
        if (m_trackIndexByID.size() == known)
            continue;
        position = kept;
        if (kept != i)
            records.writableAt(kept) = std::move(record);
        ++kept;
    }
    keys = {};
    deadWorkingFile = {};
    records.truncate(kept);
    LibraryParallelRange::forEachPart(kept, kRecordsPerNormalizingPart, [&records](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            LibraryTrackRecord& record = records.writableAt(i);
            // The fallback title is only worked out for the rare record that needs it.
            LibraryNormalization::normalizeRecordInPlace(
                record, isBlank(record.title) ? LibraryNormalization::fallbackTitle(record.path) : QString());
        }
    });
    m_tracks = std::move(records);
    m_recordChanges.reset(m_tracks.size());
    // The path index costs a quarter of a million allocations and ordered
    // inserts that nothing shown at start needs: it is made from a copy of
    // the records (their blocks shared, not copied) on a thread of its
    // own, not the shared pool, so that a first use waiting for it never
    // waits behind long work there. The copy is let go as soon as the index
    // is made, or every block a later change writes would be copied.
    m_positionsByPath.clear();
    m_pendingPositionsByPath = std::async(std::launch::async, [records = m_tracks]() mutable {
        const LibraryRecordList loaded = std::exchange(records, {});
        return pathIndexOf(loaded);
    });

    // Folders.
    QList<PlaylistFolder> folders;
    QSet<QUuid> folderIDs;
    const qsizetype folderCount = std::min(snapshot.folders.size(), kMaxLibraryFolders);
    folders.reserve(folderCount);
    for (qsizetype i = 0; i < folderCount; ++i) {
        PlaylistFolder folder = snapshot.folders[i];
        if (folderIDs.contains(folder.id))
            continue;
        folderIDs.insert(folder.id);
        folder.name = LibraryNormalization::normalizedName(folder.name, QStringLiteral("Folder"), kMaxFolderNameCharacters);
        folders.append(std::move(folder));
    }
    for (PlaylistFolder& folder : folders) {
        if (folder.parentID && (*folder.parentID == folder.id || !folderIDs.contains(*folder.parentID)))
            folder.parentID.reset();
    }
    breakFolderCycles(folders);
    m_folders = std::move(folders);

    // Playlists: the first of each id survives; each is then cleaned on its own.
    QList<SavedPlaylist> playlists;
    QSet<QUuid> playlistIDs;
    const qsizetype playlistCount = std::min(snapshot.playlists.size(), kMaxLibraryPlaylists);
    playlists.reserve(playlistCount);
    for (qsizetype i = 0; i < playlistCount; ++i) {
        if (playlistIDs.contains(snapshot.playlists[i].id))
            continue;
        playlistIDs.insert(snapshot.playlists[i].id);
        playlists.append(std::move(snapshot.playlists[i]));
    }
    SavedPlaylist* cleaned = playlists.data();
    LibraryParallelRange::forEachPart(playlists.size(), kPlaylistsPerNormalizingPart,
        [this, cleaned, &folderIDs](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                sanitizeLoadedPlaylist(cleaned[i], folderIDs);
        });
    m_playlists = std::move(playlists);
    sortFolders();
    sortPlaylists();
    // The member index, like the path index, is made aside from a copy let
    // go as soon as it is made: nothing shown at start needs it.
    m_playlistMembers = {};
    m_pendingPlaylistMembers = std::async(std::launch::async, [playlists = m_playlists]() mutable {
        const QList<SavedPlaylist> loaded = std::exchange(playlists, {});
        return LibraryPlaylistMemberIndex::of(loaded);
    });
    // The file on disk loses the dropped records too, by the usual
    // (atomic) save; a library that lost none is not written.
    if (droppedWorkingFiles > 0) {
        m_changedSinceLoad = true;
        scheduleSave();
    }
    // Reading freed tens of MB on the parsing threads (the document, the
    // text pools, the keys): they go back to the system now.
    returnFreedMemory();
}

void MusicLibraryStore::sanitizeLoadedPlaylist(SavedPlaylist& playlist, const QSet<QUuid>& folderIDs) const
{
    const bool smart = playlist.kind == SavedPlaylistKind::smart;
    playlist.name = LibraryNormalization::normalizedName(playlist.name,
        smart ? QStringLiteral("Smart Playlist") : QStringLiteral("Playlist"), kMaxPlaylistNameCharacters);
    if (playlist.folderID && !folderIDs.contains(*playlist.folderID))
        playlist.folderID.reset();
    if (!smart) {
        playlist.trackIDs = existingTrackIDs(playlist.trackIDs);
        playlist.rules.clear();
        playlist.smartSortField.reset();
        playlist.smartSortAscending.reset();
        playlist.smartLimit.reset();
    } else {
        playlist.trackIDs.clear();
        playlist.rules = LibraryNormalization::normalizedRules(playlist.rules);
        if (!playlist.smartLimit || *playlist.smartLimit < 1)
            playlist.smartLimit.reset();
        else
            playlist.smartLimit = std::min(*playlist.smartLimit, kMaxSmartPlaylistLimit);
    }
}

void MusicLibraryStore::rebuildTrackIndex()
{
    m_trackIndexByID.clear();
    m_trackIndexByID.reserve(m_tracks.size());
    for (qsizetype i = 0; i < m_tracks.size(); ++i) {
        const QString key = LibraryNormalization::canonicalID(m_tracks.at(i).id);
        if (!m_trackIndexByID.contains(key))
            m_trackIndexByID.insert(key, i);
    }
    positionsByPath() = pathIndexFromRecords();
}

LibraryPlaylistMemberIndex& MusicLibraryStore::playlistMembers() const
{
    if (m_pendingPlaylistMembers.valid())
        m_playlistMembers = m_pendingPlaylistMembers.get();
    return m_playlistMembers;
}

std::map<QString, QList<qsizetype>>& MusicLibraryStore::positionsByPath() const
{
    if (m_pendingPositionsByPath.valid())
        m_positionsByPath = m_pendingPositionsByPath.get();
    return m_positionsByPath;
}

std::map<QString, QList<qsizetype>> MusicLibraryStore::pathIndexOf(const LibraryRecordList& records)
{
    // The canonical forms on all cores, then one ordered insert each.
    std::vector<QString> keys(static_cast<size_t>(records.size()));
    LibraryParallelRange::forEachPart(records.size(), kRecordsPerNormalizingPart, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            keys[static_cast<size_t>(i)] = LibraryNormalization::canonicalID(records[i].path);
    });
    std::map<QString, QList<qsizetype>> index;
    for (qsizetype i = 0; i < records.size(); ++i)
        index[std::move(keys[static_cast<size_t>(i)])].append(i);
    return index;
}

void MusicLibraryStore::unindexRecord(qsizetype position)
{
    const LibraryTrackRecord& record = m_tracks[position];
    const auto id = m_trackIndexByID.find(LibraryNormalization::canonicalID(record.id));
    if (id != m_trackIndexByID.end() && *id == position)
        m_trackIndexByID.erase(id);
    auto& positions = positionsByPath();
    const auto path = positions.find(LibraryNormalization::canonicalID(record.path));
    if (path == positions.end())
        return;
    path->second.removeOne(position);
    if (path->second.isEmpty())
        positions.erase(path);
}

void MusicLibraryStore::indexRecord(qsizetype position)
{
    const LibraryTrackRecord& record = m_tracks[position];
    const QString key = LibraryNormalization::canonicalID(record.id);
    if (!m_trackIndexByID.contains(key))
        m_trackIndexByID.insert(key, position);
    QList<qsizetype>& atPath = positionsByPath()[LibraryNormalization::canonicalID(record.path)];
    atPath.insert(std::lower_bound(atPath.begin(), atPath.end(), position), position);
}

QList<qsizetype> MusicLibraryStore::positionsAtPath(const QString& path) const
{
    const auto& positions = positionsByPath();
    const auto found = positions.find(LibraryNormalization::canonicalID(path));
    return found == positions.end() ? QList<qsizetype>() : found->second;
}

QList<qsizetype> MusicLibraryStore::positionsAtOrBelow(const QString& path) const
{
    QString key = LibraryNormalization::canonicalID(path);
    while (key.size() > 1 && key.endsWith(QLatin1Char('/')))
        key.chop(1);
    QList<qsizetype> positions = positionsAtPath(key);
    const QString below = key == QLatin1String("/") ? key : key + QLatin1Char('/');
    const auto& index = positionsByPath();
    for (auto it = index.lower_bound(below); it != index.end() && it->first.startsWith(below); ++it)
        positions += it->second;
    return positions;
}

bool MusicLibraryStore::indexesMatchRecords() const
{
    LibraryTrackIndex ids;
    for (qsizetype i = 0; i < m_tracks.size(); ++i) {
        const QString key = LibraryNormalization::canonicalID(m_tracks.at(i).id);
        if (!ids.contains(key))
            ids.insert(key, i);
    }
    return ids == m_trackIndexByID && pathIndexFromRecords() == positionsByPath()
        && LibraryPlaylistMemberIndex::of(m_playlists).sameAs(playlistMembers());
}

QList<QString> MusicLibraryStore::existingTrackIDs(const QList<QString>& ids) const
{
    QList<QString> taken;
    // Each id names one record, so repeats are found by record position.
    QSet<qint64> seen;
    seen.reserve(std::min(ids.size(), kMaxPlaylistTrackIDs));
    for (const QString& id : ids) {
        if (taken.size() >= kMaxPlaylistTrackIDs)
            break;
        const auto found = m_trackIndexByID.constFind(LibraryNormalization::canonicalID(id));
        if (found == m_trackIndexByID.constEnd() || seen.contains(*found))
            continue;
        seen.insert(*found);
        // The record's own text when it is the same: a library's playlists
        // name hundreds of thousands of records, each text held once.
        const bool held = *found >= 0 && *found < m_tracks.size() && m_tracks[*found].id == id;
        taken.append(held ? m_tracks[*found].id : id);
    }
    return taken;
}

void MusicLibraryStore::markChanged()
{
    advanceRevision(tracksChange | foldersChange | playlistsChange);
}

void MusicLibraryStore::advanceRevision(unsigned changes, bool countsChecked)
{
    const auto next = [](qint64 n) { return n == std::numeric_limits<qint64>::max() ? 0 : n + 1; };
    // A count is kept across changes of other playlists and folders: the
    // entry knows the playlist it counted, and a lookup checks it.
    if (changes & tracksChange) {
        m_recordsRevision = next(m_recordsRevision);
        if (!countsChecked && !m_playlistRecordCountCache.isEmpty())
            m_playlistRecordCountCache.clear();
    }
    if (changes & (foldersChange | playlistsChange))
        m_listsRevision = next(m_listsRevision);
    m_revision = next(m_revision);
    m_changedSinceLoad = true;
    Q_EMIT revisionChanged(m_revision);
    scheduleSave();
}

void MusicLibraryStore::commit(unsigned changes, bool countsChecked)
{
    if (changes & tracksChange)
        Q_EMIT tracksChanged();
    if (changes & foldersChange)
        Q_EMIT foldersChanged();
    if (changes & playlistsChange)
        Q_EMIT playlistsChanged();
    advanceRevision(changes, countsChecked);
}

void MusicLibraryStore::commitRecordEdits(const std::optional<QList<std::pair<qsizetype, LibraryTrackRecord>>>& before)
{
    if (before) {
        m_playlistRecordCountCache.removeIf([&](QHash<QUuid, PlaylistRecordCountCacheEntry>::iterator entry) {
            const SavedPlaylist& counted = entry.value().counted;
            if (counted.kind != SavedPlaylistKind::smart)
                return false;
            return !std::all_of(before->cbegin(), before->cend(), [&](const auto& edit) {
                return LibraryPlaylistMembershipResolver::readsAlike(counted, edit.second, m_tracks.at(edit.first));
            });
        });
    }
    Q_EMIT tracksChanged();
    advanceRevision(tracksChange, before.has_value());
}

void MusicLibraryStore::scheduleSave()
{
    m_persistenceTimer.stop();
    m_persistenceGeneration = makeUuid();
    m_timerGeneration = m_persistenceGeneration;
    m_persistenceTimer.start(static_cast<int>(m_saveDelay.delayAfterChange(VeskSaveDelay::now())));
}

void MusicLibraryStore::saveNow()
{
    // A flush or a newer change replaced the generation: this wait is stale.
    if (m_timerGeneration != m_persistenceGeneration)
        return;
    m_saveDelay.saved();
    m_repository->enqueue(snapshot(), m_timerGeneration);
    noteFileMovesWhenSaved(m_appliedFileMoves);
}

void MusicLibraryStore::noteFileMovesWhenSaved(qint64 sequence)
{
    if (sequence <= m_fileMovesOnDisk)
        return;
    QPointer<MusicLibraryStore> self(this);
    m_repository->afterQueuedWrites([self, sequence](bool saved) {
        if (!saved)
            return;
        const auto note = [self, sequence] {
            if (!self || sequence <= self->m_fileMovesOnDisk)
                return;
            self->m_fileMovesOnDisk = sequence;
            Q_EMIT self->fileMovesSaved(sequence);
        };
        // A repository that writes nothing in the background answers at once.
        if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
            QMetaObject::invokeMethod(QCoreApplication::instance(), note, Qt::QueuedConnection);
        else
            note();
    });
}

void MusicLibraryStore::saveImmediately(std::function<void(bool saved)> done)
{
    // A file that could not be read stays untouched while nothing changed.
    if (!m_unusableFileFound || m_changedSinceLoad) {
        m_persistenceTimer.stop();
        m_timerGeneration = m_persistenceGeneration;
        saveNow();
    }
    QPointer<MusicLibraryStore> self(this);
    m_repository->afterQueuedWrites([self, done = std::move(done)](bool saved) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, done, saved] {
            if (self)
                done(saved);
        }, Qt::QueuedConnection);
    });
}

MusicLibrarySnapshot MusicLibraryStore::snapshot() const
{
    MusicLibrarySnapshot current = MusicLibrarySnapshot::limiting(kLibraryFormatVersion, m_tracks, m_folders, m_playlists);
    current.appliedFileMoves = m_appliedFileMoves;
    return current;
}

void MusicLibraryStore::flushPersistence()
{
    const QUuid flushToken = m_persistenceGeneration;
    m_persistenceTimer.stop();
    m_persistenceGeneration = makeUuid();
    m_saveDelay.saved();
    // A file that could not be read stays untouched while nothing changed.
    if (m_unusableFileFound && !m_changedSinceLoad)
        return;
    if (m_repository->writeSynchronously(snapshot(), flushToken) && m_appliedFileMoves > m_fileMovesOnDisk) {
        m_fileMovesOnDisk = m_appliedFileMoves;
        Q_EMIT fileMovesSaved(m_fileMovesOnDisk);
    }
}

qint64 MusicLibraryStore::indexOf(const QString& trackID) const
{
    const auto it = m_trackIndexByID.constFind(LibraryNormalization::canonicalID(trackID));
    if (it == m_trackIndexByID.constEnd() || *it < 0 || *it >= m_tracks.size())
        return -1;
    return *it;
}

qsizetype MusicLibraryStore::playlistPosition(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_playlists.size(); ++i) {
        if (m_playlists[i].id == id)
            return i;
    }
    return -1;
}

} // namespace vesk

#include "moc_MusicLibraryStore.cpp"
