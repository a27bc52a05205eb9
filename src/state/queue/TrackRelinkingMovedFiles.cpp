// Moved files, whoever moved them (the user in a watched folder, the
// library organizer, its undo, the start-up recovery of either): written
// down first, then followed by everything that names them, as one step.

#include "state/queue/TrackRelinking.h"

#include "state/queue/PlaybackQueue.h"
#include "state/queue/QueueTrackLibrarySource.h"
#include "state/queue/ScanPathExistence.h"

#include "core/VeskPaths.h"
#include "library/LibraryFileIdentity.h"
#include "library/LibraryMovedFiles.h"
#include "library/LibraryNormalization.h"
#include "library/MusicLibraryStore.h"
#include "library/SavedPlaylist.h"
#include "platform/VeskMountTables.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace vesk {

namespace {

// Something that can be opened as a file is there (links followed).
bool isUsableFile(const QString& path)
{
    const ScanPathExistence found = scanPathExistence(path);
    return found.exists && !found.isFolder;
}

// old canonical path -> new path, for the paths that moved.
QHash<QString, QString> movedByOldKey(const QHash<QString, QString>& finals)
{
    QHash<QString, QString> moved;
    moved.reserve(finals.size());
    for (auto it = finals.cbegin(); it != finals.cend(); ++it)
        moved.insert(LibraryNormalization::canonicalID(it.key()), it.value());
    return moved;
}

// The entries of `tracks` that name a file an entry relocated in this
// follow (`relocated`) names too, but for the one that stays: the current
// entry where it is one of them, else the first. A file renamed over the
// current track's (another program's `mv -f`) is the current entry's file
// now, and the queue holds a file once, as the next start restores it.
// `takenOver`: the relocated entry whose track the current one, not itself
// relocated, becomes (it names that record now).
QSet<qsizetype> entriesRepeatingAFile(const QList<Track>& tracks, const QSet<qsizetype>& relocated,
    std::optional<qsizetype> current, std::optional<qsizetype>& takenOver)
{
    takenOver.reset();
    // Most follows repeat nothing: the entries of each relocated id are
    // listed only once a second one names it.
    QHash<QString, qsizetype> firstNaming;
    firstNaming.reserve(relocated.size());
    for (qsizetype index : relocated)
        firstNaming.insert(tracks[index].id, -1);
    QHash<QString, QList<qsizetype>> sharing;
    for (qsizetype index = 0; index < tracks.size(); ++index) {
        const auto found = firstNaming.find(tracks[index].id);
        if (found == firstNaming.end())
            continue;
        if (*found < 0) {
            *found = index;
            continue;
        }
        QList<qsizetype>& indexes = sharing[tracks[index].id];
        if (indexes.isEmpty())
            indexes.append(*found);
        indexes.append(index);
    }
    QSet<qsizetype> repeats;
    for (const QList<qsizetype>& indexes : std::as_const(sharing)) {
        if (indexes.size() < 2)
            continue;
        const qsizetype kept = current && indexes.contains(*current) ? *current : indexes.first();
        for (qsizetype index : indexes) {
            if (index == kept)
                continue;
            repeats.insert(index);
            if (kept == current && !relocated.contains(kept) && !takenOver)
                takenOver = index;
        }
    }
    return repeats;
}

// A queue entry's part in a follow: the track it becomes once its file
// moved, none when it did not or when its record had to stay (a queue entry
// never leaves its record), and what that adds to the follow (ids changed,
// where things went, titles to remember, entries that stayed). Worked out
// on the main thread, or on another over a prepared move's copies.
struct QueueEntryFollow {
    const QHash<QString, QString>& newPathByOld;
    const QSet<QString>& stayed;
    // Whether a file stands at a missing entry's new path, looked at
    // beforehand; else it is looked at now.
    const QHash<QString, bool>* usable;
    QHash<QString, QString>& idChanges;
    QSet<QString>& destinations;
    QList<TrackMetadata> titleEntries = {};
    QSet<QString> titled = {};
    QSet<QString> stayedTracks = {};
    qint64 skipped = 0;

    std::optional<Track> operator()(const Track& old)
    {
        if (!old.url.isLocalFile())
            return std::nullopt;
        const auto found = newPathByOld.constFind(LibraryNormalization::canonicalID(VeskPaths::path(old.url)));
        if (found == newPathByOld.constEnd())
            return std::nullopt;
        if (stayed.contains(LibraryNormalization::canonicalID(old.id))) {
            // Counted once, whichever queues hold it.
            if (!stayedTracks.contains(old.id)) {
                stayedTracks.insert(old.id);
                ++skipped;
            }
            return std::nullopt;
        }
        Track relinked = old.relocated(QUrl::fromLocalFile(*found));
        // A missing track whose chain ends where no file stands either (a
        // run's moves followed at a start, its files renamed since by a move
        // held behind it) stays missing until a move brings it to its file:
        // the current one is loaded only then.
        if (!old.isAvailable) {
            const QString path = VeskPaths::path(relinked.url);
            const auto known = usable ? usable->constFind(path) : QHash<QString, bool>::const_iterator();
            relinked.isAvailable = usable && known != usable->cend() ? *known : isUsableFile(path);
        }
        idChanges.insert(old.id, relinked.id);
        destinations.insert(LibraryNormalization::canonicalID(VeskPaths::path(relinked.url)));
        if (VeskPaths::path(relinked.url) == relinked.id && !titled.contains(relinked.id)) {
            titled.insert(relinked.id);
            titleEntries.append(TrackRelinking::titleEntryOf(relinked));
        }
        return relinked;
    }
};

} // namespace

void TrackRelinking::recordChanges(const QList<QPair<QString, LibraryTrackSource>>& recordMoves,
    const QSet<QString>& stayed, QHash<QString, QString>& idChanges, QSet<QString>& destinations)
{
    for (const auto& [oldID, moved] : recordMoves) {
        if (!stayed.contains(LibraryNormalization::canonicalID(oldID))) {
            idChanges.insert(oldID, moved.id);
            destinations.insert(LibraryNormalization::canonicalID(VeskPaths::path(moved.url)));
        }
    }
}

TrackRelinking::MoveBase TrackRelinking::moveBase() const
{
    MoveBase base;
    base.library = m_library.relinkBase();
    base.queues.append(m_queue.tracks());
    for (const PreviewQueueSnapshot* aside : m_host.setAsideQueues())
        base.queues.append(aside->tracks);
    return base;
}

std::shared_ptr<TrackRelinking::PreparedMove> TrackRelinking::prepareMovedFiles(
    const MoveBase& base, const QList<QPair<QString, QString>>& moves, const QString& organizerManifest)
{
    auto prepared = std::make_shared<PreparedMove>();
    prepared->moves = moves;
    prepared->organizerManifest = organizerManifest;
    const QList<FileMoveStep> steps{FileMoveStep{moves}};
    if (!organizerManifest.isEmpty())
        prepared->organizerDigest = FileMoveJournal::organizerStepDigest(steps.first());
    QStringList paths;
    QSet<QString> listed;
    const auto list = [&](const QString& path) {
        if (path.isEmpty())
            return;
        const QString key = LibraryNormalization::canonicalID(path);
        if (!listed.contains(key)) {
            listed.insert(key);
            paths.append(path);
        }
    };
    for (const QList<Track>& queue : base.queues)
        for (const Track& track : queue)
            if (track.url.isLocalFile())
                list(VeskPaths::path(track.url));
    for (const LibraryTrackRecord& record : base.library.tracks)
        list(record.path);
    prepared->newPathByOld = movedByOldKey(MovedPaths::followEntry(paths, steps, {}));
    const QList<QPair<QString, LibraryTrackSource>> recordMoves
        = LibraryMovedFiles::recordMovesIn(base.library.tracks, prepared->newPathByOld);
    prepared->library = MusicLibraryStore::prepareRelinkRecords(base.library, recordMoves);
    recordChanges(recordMoves, prepared->library.skipped, prepared->recordIDChanges, prepared->recordDestinations);
    // Whether a file stands where a missing queued track's file went: a
    // look at the disk each, made here rather than on the main thread.
    for (const QList<Track>& queue : base.queues) {
        for (const Track& track : queue) {
            if (track.isAvailable || !track.url.isLocalFile())
                continue;
            const auto found = prepared->newPathByOld.constFind(LibraryNormalization::canonicalID(VeskPaths::path(track.url)));
            if (found != prepared->newPathByOld.cend() && !prepared->usable.contains(*found))
                prepared->usable.insert(*found, isUsableFile(*found));
        }
    }
    // The queues' entries follow here too, their ids and destinations
    // joining the records': taken in whole with the records.
    QueueEntryFollow queueFollow{prepared->newPathByOld, prepared->library.skipped, &prepared->usable,
        prepared->recordIDChanges, prepared->recordDestinations};
    for (const QList<Track>& queue : base.queues) {
        QList<std::optional<Track>> relocated;
        relocated.reserve(queue.size());
        for (const Track& track : queue)
            relocated.append(queueFollow(track));
        prepared->relocatedQueues.append(std::move(relocated));
    }
    prepared->queueTitleEntries = std::move(queueFollow.titleEntries);
    prepared->queueSkipped = queueFollow.skipped;
    prepared->queues = base.queues;
    return prepared;
}

bool TrackRelinking::preparedStillHolds(const PreparedMove& prepared, const QList<PreviewQueueSnapshot*>& setAside) const
{
    if (prepared.library.recordsRevision != m_library.recordsRevision()
        || prepared.library.tracks.size() != m_library.tracks().size())
        return false;
    QList<QList<Track>> queues{m_queue.tracks()};
    for (const PreviewQueueSnapshot* aside : setAside)
        queues.append(aside->tracks);
    return queues == prepared.queues;
}

qint64 TrackRelinking::relinkPreparedMovedFiles(PreparedMove& prepared)
{
    FollowedMoves followed = follow(
        {FileMoveStep{prepared.moves}}, {}, WriteDown::asNew, prepared.organizerManifest, &prepared);
    prepared.recordDestinations = std::move(followed.destinations);
    m_host.fileMovesFollowed();
    return followed.skipped;
}

QStringList TrackRelinking::recordPathsMovedBy(const QList<FileMoveStep>& steps) const
{
    // A record moves only where, at some step, its path lies at or below
    // that step's source; before it has moved that is its own path, so the
    // records at or below every source, as they are now, are all that may.
    QStringList paths;
    QSet<qsizetype> listed;
    const LibraryRecordList& records = m_library.tracks();
    for (const FileMoveStep& step : steps) {
        for (const auto& [from, to] : step.pairs) {
            if (from.isEmpty())
                continue;
            for (const qsizetype position : m_library.positionsAtOrBelow(from)) {
                if (listed.contains(position))
                    continue;
                listed.insert(position);
                paths.append(records[position].path);
            }
        }
    }
    return paths;
}

TrackRelinking::FollowedMoves TrackRelinking::followMoves(
    const QList<FileMoveStep>& steps, const QStringList& watchedFolders)
{
    FollowedMoves followed = follow(steps, watchedFolders, WriteDown::asNew);
    m_host.fileMovesFollowed();
    return followed;
}

qint64 TrackRelinking::relinkMovedFiles(const QList<QPair<QString, QString>>& moves, const QString& organizerManifest)
{
    const FollowedMoves followed = follow({FileMoveStep{moves}}, {}, WriteDown::asNew, organizerManifest);
    m_host.fileMovesFollowed();
    return followed.skipped;
}

void TrackRelinking::noteHeldMoves(const QList<FileMoveStep>& steps, const QStringList& watchedFolders)
{
    (void)m_journal.note(steps, watchedFolders, true);
}

TrackRelinking::FollowedMoves TrackRelinking::followMovesHeldBefore(
    const QList<FileMoveStep>& steps, const QStringList& watchedFolders)
{
    const QList<FileMoveJournalEntry> held = m_journal.heldEntries();
    const bool noted = std::any_of(held.cbegin(), held.cend(), [&](const FileMoveJournalEntry& entry) {
        return entry.steps == steps && entry.watchedFolders == watchedFolders;
    });
    FollowedMoves followed = follow(steps, watchedFolders, noted ? WriteDown::heldEntry : WriteDown::asNew);
    m_host.fileMovesFollowed();
    return followed;
}

void TrackRelinking::forgetFilesOutOfSight(const QSet<QString>& appeared, const QSet<QString>& gone)
{
    if (m_outOfSight.isEmpty())
        return;
    QSet<QString> appearedKeys;
    for (const QString& path : appeared)
        appearedKeys.insert(LibraryNormalization::canonicalID(path));
    QSet<QString> goneKeys;
    for (const QString& path : gone)
        goneKeys.insert(LibraryNormalization::canonicalID(path));
    m_outOfSight.removeIf([&](const QHash<QString, QString>::iterator it) {
        if (appearedKeys.contains(LibraryNormalization::canonicalID(it.key())))
            return true;
        // Deleted where it went, or with a folder holding it.
        for (QString key = LibraryNormalization::canonicalID(it.value()); !key.isEmpty();) {
            if (goneKeys.contains(key))
                return true;
            const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
            key = slash > 0 ? key.left(slash) : QString();
        }
        return false;
    });
}

void TrackRelinking::followWrittenMovesIntoLibrary()
{
    m_journal.noteSequenceInUse(m_library.appliedFileMoves());
    // Where the last user's move written down left files out of sight: the
    // end may have cut a chain there.
    for (const FileMoveJournalEntry& entry : m_journal.followedAfter(0))
        if (!entry.watchedFolders.isEmpty() && entry.outOfSight) {
            m_lastOutOfSight = *entry.outOfSight;
            m_lastOutOfSightIdentities = entry.outOfSightIdentities;
        }
    for (const FileMoveJournalEntry& entry : m_journal.followedAfter(m_library.appliedFileMoves())) {
        dropReplacedRecords(entry.replaced);
        const QStringList paths = recordPathsMovedBy(entry.steps);
        const QHash<QString, QString> moved
            = movedByOldKey(MovedPaths::followEntry(paths, entry.steps, entry.watchedFolders, entry.displaced));
        (void)m_library.relinkRecords(LibraryMovedFiles::recordMoves(m_library, moved));
        m_library.setAppliedFileMoves(entry.sequence);
    }
}

namespace {

// `path` and `other` without the trailing names they share: the items a
// rename took from one to the other (a file, or the folder holding both).
std::pair<QString, QString> renamedItems(const QString& path, const QString& other)
{
    qsizetype end = path.size();
    qsizetype otherEnd = other.size();
    for (;;) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
        const qsizetype otherSlash = other.lastIndexOf(QLatin1Char('/'), otherEnd - 1);
        if (slash <= 0 || otherSlash <= 0
            || QStringView(path).mid(slash, end - slash) != QStringView(other).mid(otherSlash, otherEnd - otherSlash))
            break;
        end = slash;
        otherEnd = otherSlash;
    }
    return {path.left(end), other.left(otherEnd)};
}

bool isAtOrBelow(const QString& path, const QString& item)
{
    return path == item || (path.startsWith(item) && path.size() > item.size() && path[item.size()] == u'/');
}

} // namespace

QList<FileMoveStep> TrackRelinking::movesUnseenAtTheEnd()
{
    // Kept as the journal has it: the move these steps make is written down
    // with what it leaves out of sight only where that differs.
    const QList<QPair<QString, QString>> lastOutOfSight = m_lastOutOfSight;
    if (lastOutOfSight.isEmpty())
        return {};
    const LibraryRecordList& records = m_library.tracks();
    // What was known of the file as it went comes first: the records were
    // saved before it, and perhaps before the file was last written.
    const auto recordedIdentity = [&](const QString& path) {
        if (const QString known = m_lastOutOfSightIdentities.value(path); !known.isEmpty())
            return known;
        for (const qsizetype position : m_library.positionsAtPath(LibraryNormalization::canonicalID(path)))
            if (!records[position].fileIdentity.isEmpty())
                return records[position].fileIdentity;
        return QString();
    };
    // The names beside an item, looked at once each folder.
    QHash<QString, QStringList> namesIn;
    const auto besides = [&](const QString& item) -> const QStringList& {
        const QString folder = VeskPaths::parentFolderPath(item);
        auto found = namesIn.find(folder);
        if (found == namesIn.end()) {
            QStringList paths;
            const QStringList names = QDir(folder).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& name : names)
                paths.append(folder + u'/' + name);
            found = namesIn.insert(folder, paths);
        }
        return *found;
    };
    // The item beside `item` where the file of `identity`, once `item` +
    // `rest`, stands now; empty when none.
    const auto whereItWent = [&](const QString& item, const QString& rest, const QString& identity) {
        for (const QString& other : besides(item))
            if (other != item && LibraryFileIdentity::sameFile(identity, LibraryFileIdentity::at(other + rest)))
                return other;
        return QString();
    };

    // The items a file went out of sight with: what the rename took, or,
    // where its record followed it to the name out of sight, the outermost
    // part of that name that is gone now.
    const auto hidingItems = [](const QString& origin, const QString& where) -> std::pair<QString, QString> {
        if (origin != where)
            return renamedItems(origin, where);
        QString item = where;
        for (QString folder = VeskPaths::parentFolderPath(item);
             !folder.isEmpty() && folder != item && !QFileInfo::exists(folder);
             folder = VeskPaths::parentFolderPath(folder))
            item = folder;
        return {item, item};
    };
    QHash<QString, std::pair<QString, QString>> itemsOf;
    for (const auto& [origin, where] : lastOutOfSight)
        itemsOf.insert(origin, hidingItems(origin, where));

    // Files out of sight whose hiding place is gone: the chain went on
    // unseen. Each is looked for by what its record knows of it.
    QSet<QString> origins;
    for (const auto& [origin, where] : lastOutOfSight)
        origins.insert(origin);
    QHash<QString, QString> itemMoves;
    QSet<QString> looked;
    QStringList toCheck;
    for (const auto& [origin, where] : lastOutOfSight) {
        const auto [originItem, hidingItem] = itemsOf.value(origin);
        if (looked.contains(hidingItem) || QFileInfo::exists(hidingItem))
            continue;
        const QString identity = recordedIdentity(origin);
        if (identity.isEmpty())
            continue;
        looked.insert(hidingItem);
        const QString went = whereItWent(hidingItem, where.mid(hidingItem.size()), identity);
        if (went.isEmpty())
            continue;
        itemMoves.insert(hidingItem, went);
        toCheck << originItem << went;
    }
    // Where such a file went, and where one took its place, another file
    // may have left: the records there that are not on their files are
    // looked for beside them in turn (a rotation through several names).
    QSet<QString> checked;
    while (!toCheck.isEmpty()) {
        const QString item = toCheck.takeFirst();
        if (checked.contains(item) || itemMoves.contains(item))
            continue;
        checked.insert(item);
        for (const qsizetype position : m_library.positionsAtOrBelow(item)) {
            const LibraryTrackRecord& record = records[position];
            if (record.fileIdentity.isEmpty() || origins.contains(record.path)
                || LibraryFileIdentity::sameFile(record.fileIdentity, LibraryFileIdentity::at(record.path)))
                continue;
            const QString went = whereItWent(item, record.path.mid(item.size()), record.fileIdentity);
            if (went.isEmpty())
                continue;
            itemMoves.insert(item, went);
            toCheck.append(went);
            break;
        }
    }
    // A record is never renamed over: a rename onto an item whose records
    // do not all move on too is left out (those records stay where they
    // are, as the files' own renames could not be told).
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (auto it = itemMoves.begin(); it != itemMoves.end();) {
            bool blocked = false;
            for (const qsizetype position : m_library.positionsAtOrBelow(it.value())) {
                const QString& path = records[position].path;
                const bool movesOn = std::any_of(itemMoves.keyBegin(), itemMoves.keyEnd(),
                    [&](const QString& from) { return isAtOrBelow(path, from); });
                bool hidden = false;
                for (const auto& [origin, where] : lastOutOfSight)
                    hidden = hidden || (origin == path && itemMoves.contains(itemsOf.value(origin).second));
                if (!movesOn && !hidden) {
                    blocked = true;
                    break;
                }
            }
            if (blocked) {
                it = itemMoves.erase(it);
                dropped = true;
            } else {
                ++it;
            }
        }
    }
    if (itemMoves.isEmpty())
        return {};
    FileMoveStep whereTheyWent;
    for (const auto& [origin, where] : lastOutOfSight)
        if (origin != where && itemMoves.contains(itemsOf.value(origin).second))
            whereTheyWent.pairs.append({origin, where});
    FileMoveStep unseen;
    QStringList froms = itemMoves.keys();
    froms.sort();
    for (const QString& from : std::as_const(froms))
        unseen.pairs.append({from, itemMoves.value(from)});
    QList<FileMoveStep> steps;
    if (!whereTheyWent.pairs.isEmpty())
        steps.append(whereTheyWent);
    steps.append(unseen);
    return steps;
}

namespace {

// Whether `path` lies inside one of `folders` and its file is gone from a
// folder that is there to be read: not with its folder, nor from a file
// system the system declares and has not mounted (a disk not plugged in, an
// automounted share not reached yet), where it may well be still. The
// tables are asked first: a look at the disk there would have an
// automounter try to mount it, and wait for it.
bool vanishedFromAWatchedFolder(const QString& path, const QStringList& folders, const VeskMountTables& mounts)
{
    if (!std::any_of(folders.cbegin(), folders.cend(),
            [&](const QString& folder) { return isAtOrBelow(path, folder) && path != folder; }))
        return false;
    if (mounts.isOnAbsentFileSystem(path))
        return false;
    const QFileInfo file(path);
    return !file.exists() && QFileInfo(file.path()).isDir();
}

} // namespace

QStringList TrackRelinking::vanishedOnlyAWatcherNotedIn(const LibraryRecordList& records, const QList<Track>& queue,
    const QList<SavedPlaylist>& playlists, const QString& current, const QStringList& watchedFolders,
    const VeskMountTables& mounts)
{
    const QSet<QString> givingWay
        = pathsGivingWayIn(records, MusicLibraryStore::manualPlaylistMemberKeys(playlists), current);
    // Whether every record of a path (by its canonical key) was noted so.
    QHash<QString, bool> onlyNoted;
    for (const LibraryTrackRecord& record : records) {
        const QString key = LibraryNormalization::canonicalID(record.path);
        const auto found = onlyNoted.find(key);
        if (found == onlyNoted.end())
            onlyNoted.insert(key, record.notedByWatchedFolder);
        else
            *found = *found && record.notedByWatchedFolder;
    }
    QStringList vanished;
    QSet<QString> looked;
    const auto look = [&](const QString& path) {
        const QString key = LibraryNormalization::canonicalID(path);
        if (looked.contains(key))
            return;
        looked.insert(key);
        if (onlyNoted.value(key) && givingWay.contains(path) && vanishedFromAWatchedFolder(path, watchedFolders, mounts))
            vanished.append(path);
    };
    QSet<QString> queued;
    for (const Track& track : queue) {
        if (!track.url.isLocalFile())
            continue;
        const QString path = VeskPaths::path(track.url);
        queued.insert(LibraryNormalization::canonicalID(path));
        if (!track.isAvailable)
            look(path);
    }
    for (const LibraryTrackRecord& record : records)
        if (record.notedByWatchedFolder && !queued.contains(LibraryNormalization::canonicalID(record.path))
            && givingWay.contains(record.path))
            look(record.path);
    return vanished;
}

void TrackRelinking::forgetVanishedFilesOnlyAWatcherNoted(
    const QStringList& watchedFolders, const VanishedFileLooks& looks)
{
    // Found on the pool over shared copies, looked at there again once the
    // wait is over, and the few still gone looked at once more here before
    // they go, as the library, the queue or the disk may have changed
    // meanwhile. The mount tables are read on the pool at each look.
    QPointer<TrackRelinking> self(this);
    QThreadPool::globalInstance()->start([self, watchedFolders, looks, records = m_library.tracks(),
                                             playlists = m_library.playlists(), queue = m_queue.tracks(),
                                             current = currentTrackPath()] {
        const QStringList found = vanishedOnlyAWatcherNotedIn(
            records, queue, playlists, current, watchedFolders, VeskMountTables::read(looks.mountTables));
        if (found.isEmpty())
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(),
            [self, found, watchedFolders, looks] {
                if (self)
                    self->lookAgainAtVanishedFiles(found, watchedFolders, looks);
            },
            Qt::QueuedConnection);
    });
}

void TrackRelinking::lookAgainAtVanishedFiles(
    const QStringList& found, const QStringList& watchedFolders, const VanishedFileLooks& looks)
{
    // A folder away only for a moment at a start (an album a sync tool is
    // writing again) is back by the second look: its records stay with
    // their dates added, and their entries where they are in the queue.
    m_awaitingSecondLook += found;
    QTimer::singleShot(std::chrono::milliseconds(looks.secondLookDelayMs), this, [this, found, watchedFolders, looks] {
        QPointer<TrackRelinking> self(this);
        QThreadPool::globalInstance()->start([self, found, watchedFolders, looks] {
            const VeskMountTables mounts = VeskMountTables::read(looks.mountTables);
            QStringList gone;
            for (const QString& path : found)
                if (vanishedFromAWatchedFolder(path, watchedFolders, mounts))
                    gone.append(path);
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                [self, found, gone, watchedFolders, mounts] {
                    if (!self)
                        return;
                    const QSet<QString> looked(found.cbegin(), found.cend());
                    self->m_awaitingSecondLook.removeIf([&](const QString& path) { return looked.contains(path); });
                    if (!gone.isEmpty())
                        self->dropVanishedFilesOnlyAWatcherNoted(gone, watchedFolders, mounts);
                },
                Qt::QueuedConnection);
        });
    });
}

void TrackRelinking::dropVanishedFilesOnlyAWatcherNoted(
    const QStringList& found, const QStringList& watchedFolders, const VeskMountTables& mounts)
{
    GivingWay givingWay(m_library, currentTrackPath());
    const LibraryRecordList& records = m_library.tracks();
    QStringList vanished;
    for (const QString& path : found) {
        const QList<qsizetype> positions = m_library.positionsAtPath(LibraryNormalization::canonicalID(path));
        if (positions.isEmpty() || !std::all_of(positions.cbegin(), positions.cend(), [&](qsizetype position) {
                return records[position].notedByWatchedFolder;
            }))
            continue;
        if (givingWay(path) && vanishedFromAWatchedFolder(path, watchedFolders, mounts))
            vanished.append(path);
    }
    if (!vanished.isEmpty())
        dropReplaced(vanished);
}

TrackRelinking::Landings TrackRelinking::landings(
    const QHash<QString, QString>& newPathByOldKey, const QHash<QString, QString>& outOfSight) const
{
    Landings landings;
    if (newPathByOldKey.isEmpty())
        return landings;
    // A file's records (its own, or its CUE segments') come from the
    // library's path index: only the paths the move names are looked at.
    const LibraryRecordList& records = m_library.tracks();
    QSet<QString> wentOutOfSight;
    for (auto it = outOfSight.cbegin(); it != outOfSight.cend(); ++it)
        wentOutOfSight.insert(LibraryNormalization::canonicalID(it.key()));
    std::optional<QSet<QString>> inPlaylists;
    const auto holdsTheUsers = [&](const QList<qsizetype>& positions) {
        if (!inPlaylists)
            inPlaylists = m_library.manualPlaylistMemberKeys();
        return std::any_of(positions.cbegin(), positions.cend(), [&](qsizetype position) {
            const LibraryTrackRecord& record = records[position];
            return record.virtualSegmentStart || !record.holdsOnlyWhatNotingGave()
                || inPlaylists->contains(LibraryNormalization::canonicalID(record.id));
        });
    };
    QSet<QString> listed;
    const auto add = [&](QStringList& list, const QString& key, const QString& path) {
        if (!listed.contains(key)) {
            listed.insert(key);
            list.append(path);
        }
    };
    for (auto it = newPathByOldKey.cbegin(); it != newPathByOldKey.cend(); ++it) {
        const QString newKey = LibraryNormalization::canonicalID(it.value());
        // A record moving away from the new path leaves it free.
        if (newPathByOldKey.contains(newKey))
            continue;
        const QList<qsizetype> there = m_library.positionsAtPath(newKey);
        if (there.isEmpty())
            continue;
        const QString& therePath = records[there.first()].path;
        const QList<qsizetype> arriving = m_library.positionsAtPath(it.key());
        if (arriving.isEmpty())
            add(landings.replaced, it.key(), it.key());
        else if (!holdsTheUsers(arriving))
            add(landings.replaced, it.key(), records[arriving.first()].path);
        else if (wentOutOfSight.contains(newKey))
            add(landings.displaced, newKey, therePath);
        else
            add(landings.replaced, newKey, therePath);
    }
    return landings;
}

void TrackRelinking::dropReplacedRecords(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    QSet<QString> keys;
    for (const QString& path : paths)
        keys.insert(LibraryNormalization::canonicalID(path));
    QSet<QString> ids;
    for (const QString& key : std::as_const(keys))
        for (const qsizetype position : m_library.positionsAtPath(key))
            ids.insert(m_library.tracks()[position].id);
    if (ids.isEmpty())
        return;
    QList<QUuid> playlists;
    for (const SavedPlaylist& playlist : m_library.playlists())
        if (playlist.kind == SavedPlaylistKind::manual)
            playlists.append(playlist.id);
    for (const QUuid& playlist : std::as_const(playlists))
        m_library.removeTracks(ids, playlist);
    m_library.removeRecords(ids);
}

void TrackRelinking::dropReplaced(const QStringList& paths)
{
    dropReplacedRecords(paths);
    QSet<QString> keys;
    for (const QString& path : paths)
        keys.insert(LibraryNormalization::canonicalID(path));
    const auto replaced = [&](const Track& track) {
        return track.url.isLocalFile() && keys.contains(LibraryNormalization::canonicalID(VeskPaths::path(track.url)));
    };
    // The queues a session holds aside come back without them too.
    for (PreviewQueueSnapshot* aside : m_host.setAsideQueues()) {
        QList<Track> tracks;
        QStringList ids;
        std::optional<qsizetype> current;
        for (qsizetype index = 0; index < aside->tracks.size(); ++index) {
            const bool isCurrent = aside->currentIndex == index;
            if (replaced(aside->tracks[index]) && !isCurrent)
                continue;
            if (isCurrent)
                current = tracks.size();
            ids.append(index < aside->trackPaths.size() ? aside->trackPaths[index] : aside->tracks[index].id);
            tracks.append(aside->tracks[index]);
        }
        aside->tracks = std::move(tracks);
        aside->trackPaths = std::move(ids);
        aside->currentIndex = current;
    }
    QSet<qsizetype> offsets;
    for (qsizetype index = 0; index < m_queue.count(); ++index)
        if (replaced(m_queue.tracks()[index]) && m_queue.currentIndex() != index)
            offsets.insert(index);
    if (!offsets.isEmpty())
        m_host.removeQueueTracks(offsets);
}

FileMoveStep TrackRelinking::outOfSightTouchedBy(
    const QList<FileMoveStep>& steps, QHash<QString, QString>& untouched) const
{
    QSet<QString> moved;
    QSet<QString> movedFolders;
    for (const FileMoveStep& step : steps) {
        for (const auto& [from, to] : step.pairs) {
            for (const QString& path : {from, to}) {
                QString key = LibraryNormalization::canonicalID(path);
                moved.insert(key);
                for (qsizetype slash = key.lastIndexOf(QLatin1Char('/')); slash > 0;
                     slash = key.lastIndexOf(QLatin1Char('/'), slash - 1))
                    movedFolders.insert(key.left(slash));
            }
        }
    }
    const auto touched = [&](const QString& path) {
        const QString key = LibraryNormalization::canonicalID(path);
        if (movedFolders.contains(key))
            return true;
        for (qsizetype end = key.size(); end > 0; end = key.lastIndexOf(QLatin1Char('/'), end - 1))
            if (moved.contains(key.left(end)))
                return true;
        return false;
    };
    QStringList origins = m_outOfSight.keys();
    origins.sort();
    FileMoveStep whereTheyWent;
    untouched.clear();
    for (const QString& origin : std::as_const(origins)) {
        const QString& where = m_outOfSight[origin];
        if (!touched(origin) && !touched(where))
            untouched.insert(origin, where);
        else if (origin != where) // a record that followed its file there is there already
            whereTheyWent.pairs.append({origin, where});
    }
    return whereTheyWent;
}

void TrackRelinking::joinHeldMovesToTheirChains()
{
    if (m_outOfSight.isEmpty())
        return;
    // Each out-of-sight file starts the first held move that touches it;
    // the later ones find it where that one left it.
    QList<QList<FileMoveStep>> heldSteps;
    bool joined = false;
    for (const FileMoveJournalEntry& entry : m_journal.heldEntries()) {
        QList<FileMoveStep> steps = entry.steps;
        if (!entry.watchedFolders.isEmpty() && !m_outOfSight.isEmpty()) {
            QHash<QString, QString> untouched;
            const FileMoveStep whereTheyWent = outOfSightTouchedBy(entry.steps, untouched);
            if (!whereTheyWent.pairs.isEmpty()) {
                steps.prepend(whereTheyWent);
                joined = true;
            }
            m_outOfSight = std::move(untouched);
        }
        heldSteps.append(std::move(steps));
    }
    if (joined)
        (void)m_journal.replaceHeldSteps(heldSteps);
}

TrackRelinking::FollowedMoves TrackRelinking::follow(const QList<FileMoveStep>& given,
    const QStringList& watchedFolders, WriteDown writeDown, const QString& organizerManifest,
    PreparedMove* prepared)
{
    // A user's move starts where the files gone out of sight went: those it
    // touches (at their old path or where they are, or a folder of either).
    // The others stay out of sight as they were, and are not written down
    // again with every later move.
    QList<FileMoveStep> steps = given;
    QHash<QString, QString> untouchedOutOfSight;
    if (!watchedFolders.isEmpty() && !m_outOfSight.isEmpty()) {
        const FileMoveStep whereTheyWent = outOfSightTouchedBy(given, untouchedOutOfSight);
        if (!whereTheyWent.pairs.isEmpty())
            steps.prepend(whereTheyWent);
    }

    FollowedMoves followed;
    const QList<PreviewQueueSnapshot*> setAside = m_host.setAsideQueues();
    // Worked out elsewhere over the records and queues as they were: taken
    // only while they still are (else worked out here again, as always).
    if (prepared && !preparedStillHolds(*prepared, setAside))
        prepared = nullptr;
    QHash<QString, QString> outOfSight;
    QHash<QString, QString> newPathByOld;
    if (prepared) {
        newPathByOld = prepared->newPathByOld;
    } else {
        // Every path something names, once: where each ends is worked out
        // for all of them together.
        QStringList paths;
        QSet<QString> listed;
        const auto list = [&](const QString& path) {
            if (!path.isEmpty() && !listed.contains(path)) {
                listed.insert(path);
                paths.append(path);
            }
        };
        for (const Track& track : m_queue.tracks())
            if (track.url.isLocalFile())
                list(VeskPaths::path(track.url));
        for (const PreviewQueueSnapshot* aside : setAside)
            for (const Track& track : aside->tracks)
                if (track.url.isLocalFile())
                    list(VeskPaths::path(track.url));
        // Of the library, only the records at or below a path the move
        // takes from: no other record can move.
        for (const QString& path : recordPathsMovedBy(steps))
            list(path);
        newPathByOld = movedByOldKey(MovedPaths::followEntry(paths, steps, watchedFolders, {}, &outOfSight));
    }
    FileMoveJournalEntry entry;
    entry.steps = steps;
    entry.watchedFolders = watchedFolders;
    if (!organizerManifest.isEmpty() && steps.size() == 1) {
        entry.organizerManifest = organizerManifest;
        entry.organizerDigest
            = prepared ? prepared->organizerDigest : FileMoveJournal::organizerStepDigest(steps.first());
    }
    // Only a user's rename lands on a recorded file that stays: the
    // program's own movers never move onto one they do not move away too.
    if (!watchedFolders.isEmpty()) {
        const Landings landed = landings(newPathByOld, outOfSight);
        entry.replaced = landed.replaced;
        entry.displaced = landed.displaced;
        QSet<QString> displaced;
        for (const QString& path : landed.displaced)
            displaced.insert(LibraryNormalization::canonicalID(path));
        // A displaced record follows its file to the name out of sight; the
        // file is still out of sight there, its record with it, until the
        // chain brings it back (an end before that leaves the start to look
        // for it).
        // What the records know of each file going out of sight now (those
        // still at the path they keep, before this move is followed); the
        // file itself where a look at it is still on its way (written just
        // before it went) or they know nothing.
        QHash<QString, QString> identities;
        const auto noteIdentity = [&](const QString& recordPath, const QString& kept, const QString& where) {
            QString identity;
            for (const qsizetype position : m_library.positionsAtPath(LibraryNormalization::canonicalID(recordPath)))
                if (identity = m_library.tracks()[position].fileIdentity; !identity.isEmpty())
                    break;
            if (identity.isEmpty() || m_library.isRenewingFileIdentityAt(recordPath))
                if (QString there = LibraryFileIdentity::at(where); !there.isEmpty())
                    identity = std::move(there);
            if (!identity.isEmpty())
                identities.insert(kept, identity);
        };
        QStringList followedOutOfSight;
        outOfSight.removeIf([&](const QHash<QString, QString>::iterator it) {
            const QString key = LibraryNormalization::canonicalID(it.key());
            if (!displaced.contains(key)) {
                noteIdentity(it.key(), it.key(), it.value());
                return false;
            }
            noteIdentity(it.key(), it.value(), it.value());
            newPathByOld.insert(key, it.value());
            followedOutOfSight.append(it.value());
            return true;
        });
        for (const QString& where : std::as_const(followedOutOfSight))
            outOfSight.insert(where, where);
        // Those out of sight before, and not touched now, as they were noted.
        for (auto it = untouchedOutOfSight.cbegin(); it != untouchedOutOfSight.cend(); ++it) {
            if (const QString known = m_lastOutOfSightIdentities.value(it.key()); !known.isEmpty())
                identities.insert(it.key(), known);
            else
                noteIdentity(it.key(), it.key(), it.value());
        }
        // What is out of sight once this is followed, written down with it.
        QHash<QString, QString> stillOutOfSight = outOfSight;
        stillOutOfSight.insert(untouchedOutOfSight);
        QStringList origins = stillOutOfSight.keys();
        origins.sort();
        QList<QPair<QString, QString>> pairs;
        for (const QString& origin : std::as_const(origins))
            pairs.append({origin, stillOutOfSight.value(origin)});
        if (pairs != m_lastOutOfSight || identities != m_lastOutOfSightIdentities) {
            entry.outOfSight = pairs;
            entry.outOfSightIdentities = identities;
        }
        m_lastOutOfSight = std::move(pairs);
        m_lastOutOfSightIdentities = std::move(identities);
    }

    // Written down before anything changes: a kill from here on leaves the
    // move for the next start to follow wherever it is missing.
    if (writeDown == WriteDown::heldEntry)
        (void)m_journal.followHeld(given, watchedFolders, entry);
    else
        (void)m_journal.note(entry);
    if (!watchedFolders.isEmpty()) {
        m_outOfSight = outOfSight;
        m_outOfSight.insert(untouchedOutOfSight);
    } else {
        m_outOfSight.removeIf([&](const QHash<QString, QString>::iterator it) {
            return newPathByOld.contains(LibraryNormalization::canonicalID(it.key()));
        });
    }
    dropReplaced(entry.replaced);

    // The records first, all at once: a record stays only where another,
    // not moving away, holds its new id.
    QSet<QString> stayed;
    QHash<QString, QString> idChanges;
    // Taken out of a prepared move and put back once done: the lists of a
    // quarter of a million ids are neither copied when the queue's few are
    // added nor freed here, but with the rest of it, on its own thread.
    const auto handBack = qScopeGuard([&] {
        if (prepared)
            prepared->recordIDChanges = std::move(idChanges);
    });
    // The queues' part of a prepared move holds only with its records.
    bool queuesPrepared = false;
    if (prepared && m_library.applyPreparedRelink(std::move(prepared->library))) {
        queuesPrepared = true;
        stayed = prepared->library.skipped;
        idChanges = std::move(prepared->recordIDChanges);
        followed.destinations = std::move(prepared->recordDestinations);
    } else {
        const QList<QPair<QString, LibraryTrackSource>> recordMoves
            = LibraryMovedFiles::recordMoves(m_library, newPathByOld);
        stayed = m_library.relinkRecords(recordMoves);
        recordChanges(recordMoves, stayed, idChanges, followed.destinations);
    }
    m_library.setAppliedFileMoves(m_journal.lastSequence());
    followed.skipped = stayed.size();
    if (newPathByOld.isEmpty())
        return followed;

    QueueEntryFollow queueFollow{
        newPathByOld, stayed, prepared ? &prepared->usable : nullptr, idChanges, followed.destinations};
    // The track the entry at `index` of the queue (0) or of a queue set
    // aside (from 1) becomes.
    const auto relocate = [&](qsizetype queue, qsizetype index, const Track& old) -> std::optional<Track> {
        if (queuesPrepared)
            return prepared->relocatedQueues[queue][index];
        return queueFollow(old);
    };

    // A current track that was missing (restored while its file stood at
    // the path it was moved to) was never loaded: it is loaded now.
    std::optional<Track> reloadedCurrent;
    QStringList snapshot = m_queue.pathSnapshot();
    bool queueChanged = false;
    QSet<qsizetype> relocatedEntries;
    for (qsizetype index = 0; index < m_queue.count(); ++index) {
        const Track old = m_queue.tracks()[index];
        const std::optional<Track> relinked = relocate(0, index, old);
        if (!relinked)
            continue;
        m_queue.replaceTrack(index, *relinked);
        relocatedEntries.insert(index);
        queueChanged = true;
        if (!old.isAvailable && relinked->isAvailable && m_queue.currentIndex() == index)
            reloadedCurrent = relinked;
        if (index < snapshot.size())
            snapshot[index] = relinked->id;
    }
    // The queue a session holds aside comes back as the user left it, its
    // current item and position included, only naming the files where they
    // are now.
    for (qsizetype queue = 1; queue <= setAside.size(); ++queue) {
        PreviewQueueSnapshot* aside = setAside[queue - 1];
        QSet<qsizetype> relocatedAside;
        for (qsizetype index = 0; index < aside->tracks.size(); ++index) {
            const std::optional<Track> relinked = relocate(queue, index, aside->tracks[index]);
            if (!relinked)
                continue;
            aside->tracks[index] = *relinked;
            relocatedAside.insert(index);
            if (index < aside->trackPaths.size())
                aside->trackPaths[index] = relinked->id;
        }
        std::optional<qsizetype> takenOver;
        const QSet<qsizetype> repeats
            = entriesRepeatingAFile(aside->tracks, relocatedAside, aside->currentIndex, takenOver);
        if (takenOver) {
            const Track track = aside->tracks[*takenOver];
            aside->tracks[*aside->currentIndex] = track;
        }
        for (qsizetype index = aside->tracks.size() - 1; index >= 0 && !repeats.isEmpty(); --index) {
            if (!repeats.contains(index))
                continue;
            aside->tracks.removeAt(index);
            if (index < aside->trackPaths.size())
                aside->trackPaths.removeAt(index);
            if (aside->currentIndex && *aside->currentIndex > index)
                --*aside->currentIndex;
        }
    }
    // A prepared move's titles stay in it, to be freed with it on its own
    // thread.
    const QList<TrackMetadata>& titleEntries = queuesPrepared ? prepared->queueTitleEntries : queueFollow.titleEntries;
    followed.skipped += queuesPrepared ? prepared->queueSkipped : queueFollow.skipped;
    if (idChanges.isEmpty())
        return followed;
    std::optional<qsizetype> takenOver;
    const QSet<qsizetype> repeats
        = entriesRepeatingAFile(m_queue.tracks(), relocatedEntries, m_queue.currentIndex(), takenOver);
    if (takenOver) {
        const Track track = m_queue.tracks()[*takenOver];
        m_queue.replaceTrack(*m_queue.currentIndex(), track);
    }
    if (queueChanged)
        m_queue.setPathSnapshot(snapshot);
    m_host.followRelinkedTracks(idChanges, titleEntries, reloadedCurrent);
    // Taken out once everything followed: the file stays queued, so its
    // favourite mark and Up Next places stay with the entry that is kept.
    if (!repeats.isEmpty())
        m_host.removeQueueTracks(repeats);
    if (takenOver) {
        if (const std::optional<Track> current = m_queue.currentTrack())
            m_host.currentEntryTakenOver(*current);
    }
    return followed;
}

} // namespace vesk
