#include "MusicLibraryStore.h"

#include "core/icu/IcuCollation.h"
#include "LibraryLimits.h"
#include "LibraryNormalization.h"
#include "LibraryFileIdentity.h"
#include "LibraryParallelRange.h"

#include <core/VeskUuid.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace vesk {

namespace {

bool isCueVirtual(const LibraryTrackRecord& record)
{
    if (record.virtualSegmentStart && std::isfinite(*record.virtualSegmentStart) && *record.virtualSegmentStart >= 0)
        return true;
    return LibraryNormalization::cueSegmentStart(record.id, record.path).has_value();
}

// Ascending with an absent number after every present one; 0 is a tie.
int compareOptional(LibraryOptionalInteger a, LibraryOptionalInteger b)
{
    if (a.has_value() != b.has_value())
        return a ? -1 : 1;
    if (!a || *a == *b)
        return 0;
    return *a < *b ? -1 : 1;
}

// Parts in which edited records are normalized and compared in parallel.
constexpr qsizetype kRecordsPerEditingPart = 4096;
// An edit of more records than this drops every smart playlist's count
// instead of comparing each record with each playlist's rules.
constexpr qsizetype kEditsComparedForCounts = 64;
// `edited` as the library stores it in place of `stored`.
LibraryTrackRecord editedRecord(const LibraryTrackRecord& edited, const LibraryTrackRecord& stored)
{
    LibraryTrackRecord result = LibraryNormalization::normalizedRecord(edited, stored.title);
    if (result.title != stored.title && isCueVirtual(result))
        result.virtualArtworkSearchTerm.reset();
    return result;
}

} // namespace

std::optional<LibraryTrackRecord> MusicLibraryStore::record(const QString& trackID) const
{
    const qint64 position = indexOf(trackID);
    if (position < 0)
        return std::nullopt;
    return m_tracks[position];
}

void MusicLibraryStore::updateRecord(const QString& trackID, const QDateTime& playedAt)
{
    const qint64 position = indexOf(trackID);
    if (position < 0)
        return;
    QList<std::pair<qsizetype, LibraryTrackRecord>> before{{position, m_tracks[position]}};
    LibraryTrackRecord& record = m_tracks.mutableAt(position);
    // Compared before adding, so the largest count never overflows.
    record.playCount = record.playCount < kMaxCountedPlays ? record.playCount + 1 : kMaxCountedPlays;
    record.lastPlayed = playedAt;
    m_recordChanges.touch(position);
    commitRecordEdits(before);
}

void MusicLibraryStore::noteTracks(
    const QList<LibraryTrackSource>& tracks, const QSet<QString>& favoriteIDs, bool byWatchedFolder)
{
    // Only what arrives is written: new records are appended to the last
    // block, a record noted again copies the one block it is in.
    bool changed = false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // New records: id, path.
    QList<std::pair<QString, QString>> fresh;
    ManualCountFollow follow;
    for (const LibraryTrackSource& track : tracks) {
        const QString key = LibraryNormalization::canonicalID(track.id);
        qint64 position = m_trackIndexByID.value(key, -1);
        if (position >= m_tracks.size())
            position = -1;
        const bool favorite = favoriteIDs.contains(track.id);
        if (position >= 0) {
            const LibraryTrackRecord& current = m_tracks[position];
            const LibraryTrackFileFields fields = LibraryTrackFileFields::fromQueueTrack(track);
            const bool fieldsChanged = fields != LibraryTrackFileFields::of(current);
            const bool becomesFavorite = favorite && !current.isFavorite;
            if (fieldsChanged || becomesFavorite) {
                const bool pathChanged = fields.path != current.path;
                if (pathChanged)
                    unindexRecord(position);
                LibraryTrackRecord& record = m_tracks.mutableAt(position);
                if (fieldsChanged)
                    fields.applyTo(record);
                if (becomesFavorite)
                    record.isFavorite = true;
                if (pathChanged)
                    indexRecord(position);
                m_recordChanges.touch(position);
                changed = true;
            }
            continue;
        }
        if (m_tracks.size() >= kMaxLibraryTracks)
            continue;
        LibraryTrackRecord record = LibraryTrackRecord::fromQueueTrack(track, now);
        record.isFavorite = favorite;
        record.notedByWatchedFolder = byWatchedFolder;
        fresh.append({record.id, record.path});
        noteMemberKey(follow, key);
        m_tracks.append(std::move(record));
        indexRecord(m_tracks.size() - 1);
        m_recordChanges.touch(m_tracks.size() - 1);
        changed = true;
    }
    if (!changed)
        return;
    commitRecordsFollowingCounts(follow);
    if (fresh.isEmpty() || !QCoreApplication::instance())
        return;
    // What a rename keeps of each new record's file is looked at on the
    // pool: a look at the disk for each of a thousand arriving songs would
    // hold up the window. It is written in a moment, long before a rename
    // chain could need it.
    QPointer<MusicLibraryStore> self(this);
    QThreadPool::globalInstance()->start([self, fresh = std::move(fresh)] {
        QList<FileIdentityNoted> noted;
        for (const auto& [id, path] : fresh)
            if (QString identity = LibraryFileIdentity::at(path); !identity.isEmpty())
                noted.append({id, path, std::move(identity)});
        if (noted.isEmpty())
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, noted = std::move(noted)] {
            if (self)
                self->noteFileIdentities(noted);
        }, Qt::QueuedConnection);
    });
}

void MusicLibraryStore::noteFileIdentities(const QList<FileIdentityNoted>& noted)
{
    bool changed = false;
    for (const FileIdentityNoted& file : noted) {
        const qint64 position = m_trackIndexByID.value(LibraryNormalization::canonicalID(file.id), -1);
        // Only a record still at the path that was looked at, knowing
        // nothing of its file yet.
        if (position < 0 || position >= m_tracks.size() || m_tracks[position].path != file.path
            || !m_tracks[position].fileIdentity.isEmpty())
            continue;
        m_tracks.mutableAt(position).fileIdentity = file.identity;
        m_recordChanges.touch(position);
        changed = true;
    }
    if (changed)
        commitRecordsFollowingCounts({});
}

bool MusicLibraryStore::isRenewingFileIdentityAt(const QString& path) const
{
    return !m_fileIdentityLooks.isEmpty() && m_fileIdentityLooks.contains(LibraryNormalization::canonicalID(path));
}

void MusicLibraryStore::renewFileIdentities(const QStringList& paths)
{
    if (!QCoreApplication::instance())
        return;
    QStringList looked;
    QSet<QString> listed;
    for (const QString& path : paths) {
        const QString key = LibraryNormalization::canonicalID(path);
        if (listed.contains(key) || positionsAtPath(key).isEmpty())
            continue;
        listed.insert(key);
        looked.append(path);
    }
    if (looked.isEmpty())
        return;
    const quint64 look = ++m_lastFileIdentityLook;
    for (const QString& key : std::as_const(listed))
        m_fileIdentityLooks.insert(key, look);
    QPointer<MusicLibraryStore> self(this);
    QThreadPool::globalInstance()->start([self, looked = std::move(looked), look, moves = m_appliedFileMoves] {
        QList<QPair<QString, QString>> found;
        found.reserve(looked.size());
        for (const QString& path : looked)
            found.append({path, LibraryFileIdentity::at(path)});
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, found = std::move(found), look, moves] {
            if (!self)
                return;
            MusicLibraryStore& store = *self;
            // A move followed since may have taken the records that were at
            // a path away and brought others: the look is made again for
            // those there now.
            QStringList again;
            bool changed = false;
            for (const auto& [path, identity] : found) {
                const QString key = LibraryNormalization::canonicalID(path);
                const auto pending = store.m_fileIdentityLooks.constFind(key);
                if (pending == store.m_fileIdentityLooks.cend() || *pending != look)
                    continue;
                store.m_fileIdentityLooks.erase(pending);
                if (moves != store.m_appliedFileMoves) {
                    again.append(path);
                    continue;
                }
                if (identity.isEmpty())
                    continue;
                for (const qsizetype position : store.positionsAtPath(key)) {
                    if (store.m_tracks[position].fileIdentity == identity)
                        continue;
                    store.m_tracks.mutableAt(position).fileIdentity = identity;
                    store.m_recordChanges.touch(position);
                    changed = true;
                }
            }
            if (changed)
                store.commitRecordsFollowingCounts({});
            if (!again.isEmpty())
                store.renewFileIdentities(again);
        }, Qt::QueuedConnection);
    });
}

void MusicLibraryStore::addTracks(const QList<QString>& trackIDs, const QUuid& playlistID)
{
    const qsizetype position = playlistPosition(playlistID);
    if (position < 0 || m_playlists[position].kind != SavedPlaylistKind::manual)
        return;
    SavedPlaylist& playlist = m_playlists[position];
    auto kept = m_playlistRecordCountCache.find(playlist.id);
    if (kept != m_playlistRecordCountCache.end() && !picksSameRecords(kept->counted, playlist))
        kept = m_playlistRecordCountCache.end();
    QSet<QString> held;
    for (const QString& id : playlist.trackIDs)
        held.insert(LibraryNormalization::canonicalID(id));
    const qsizetype before = playlist.trackIDs.size();
    for (const QString& id : trackIDs) {
        if (playlist.trackIDs.size() >= kMaxPlaylistTrackIDs)
            continue;
        const QString key = LibraryNormalization::canonicalID(id);
        if (!m_trackIndexByID.contains(key) || held.contains(key))
            continue;
        held.insert(key);
        playlist.trackIDs.append(id);
    }
    if (playlist.trackIDs.size() == before)
        return;
    // Each member added names a record, and none another member names.
    if (kept != m_playlistRecordCountCache.end()) {
        kept->count += playlist.trackIDs.size() - before;
        kept->counted = playlist;
        kept->revision = m_revision;
    }
    playlistMembers().add(playlist, before);
    playlist.modifiedAt = QDateTime::currentDateTimeUtc();
    commit(playlistsChange);
}

void MusicLibraryStore::applyEditedRecords(const QList<LibraryTrackRecord>& records)
{
    // A batch edit hands over up to a quarter of a million records at once:
    // they are found, normalized, compared and stored on all cores, each
    // part writing only the records it was given.
    const qsizetype count = records.size();
    std::vector<qint64> positions(static_cast<size_t>(count), -1);
    LibraryParallelRange::forEachPart(count, kRecordsPerEditingPart, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            // Mostly the library's own records in its order: the record at
            // the same place is tried before the lookup (which folds the id).
            const bool inPlace = i < m_tracks.size() && m_tracks[i].id == records[i].id;
            positions[static_cast<size_t>(i)] = inPlace ? i : indexOf(records[i].id);
        }
    });
    // Two edits of one record are stored one after the other, in the
    // given order: the later one is compared with what the earlier made.
    // So are a few records, which would not be split into parts.
    bool oneByOne = count < 2 * kRecordsPerEditingPart;
    if (!oneByOne) {
        std::vector<bool> named(static_cast<size_t>(m_tracks.size()), false);
        for (qint64 position : positions) {
            if (position < 0)
                continue;
            if (named[static_cast<size_t>(position)]) {
                oneByOne = true;
                break;
            }
            named[static_cast<size_t>(position)] = true;
        }
    }

    // One flag a record (not a bit: parts set theirs at the same time):
    // 1 changed, 2 to be changed on the main thread (its id or path moves,
    // which the indexes follow).
    std::vector<char> changedAt(static_cast<size_t>(count), 0);
    const auto keepsItsPlace = [](const LibraryTrackRecord& a, const LibraryTrackRecord& b) {
        return a.id == b.id && a.path == b.path;
    };
    const auto store = [&](qint64 position, LibraryTrackRecord result) {
        const bool moves = !keepsItsPlace(result, m_tracks[position]);
        if (moves)
            unindexRecord(position);
        m_tracks.mutableAt(position) = std::move(result);
        if (moves)
            indexRecord(position);
    };
    // The records as they were, while few enough to compare for the counts.
    std::optional<QList<std::pair<qsizetype, LibraryTrackRecord>>> before;
    // The blocks written are made the store's own first, on all cores: a
    // few thousand records spread over the library (one artist's songs)
    // touch every block, and each copied here would cost a whole library's
    // copy on the main thread while the window or a save shares them.
    m_tracks.detachBlocksOf(positions);
    if (oneByOne) {
        before.emplace();
        for (qsizetype i = 0; i < count; ++i) {
            const qint64 position = positions[static_cast<size_t>(i)];
            if (position < 0)
                continue;
            LibraryTrackRecord result = editedRecord(records[i], m_tracks[position]);
            if (result == m_tracks[position])
                continue;
            if (before && before->size() < kEditsComparedForCounts)
                before->append({position, m_tracks[position]});
            else
                before.reset();
            store(position, std::move(result));
            changedAt[static_cast<size_t>(i)] = 1;
        }
    } else {
        // The parts write distinct records of one list whose blocks are made
        // the store's own first: copied only while another holder (a save
        // being written) still shares them.
        LibraryParallelRange::forEachPart(count, kRecordsPerEditingPart, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                const qint64 position = positions[static_cast<size_t>(i)];
                if (position < 0)
                    continue;
                const LibraryTrackRecord& stored = m_tracks[position];
                LibraryTrackRecord result = editedRecord(records[i], stored);
                if (result == stored)
                    continue;
                if (!keepsItsPlace(result, stored)) {
                    changedAt[static_cast<size_t>(i)] = 2;
                    continue;
                }
                m_tracks.writableAt(position) = std::move(result);
                changedAt[static_cast<size_t>(i)] = 1;
            }
        });
        for (qsizetype i = 0; i < count; ++i) {
            if (changedAt[static_cast<size_t>(i)] != 2)
                continue;
            const qint64 position = positions[static_cast<size_t>(i)];
            store(position, editedRecord(records[i], m_tracks[position]));
        }
    }

    bool changed = false;
    for (qsizetype i = 0; i < count; ++i) {
        if (changedAt[static_cast<size_t>(i)] == 0)
            continue;
        m_recordChanges.touch(positions[static_cast<size_t>(i)]);
        changed = true;
    }
    if (changed)
        commitRecordEdits(before);
}

void MusicLibraryStore::setFavorite(bool favorite, const QString& trackID)
{
    const qint64 position = indexOf(trackID);
    if (position < 0 || m_tracks[position].isFavorite == favorite)
        return;
    QList<std::pair<qsizetype, LibraryTrackRecord>> before{{position, m_tracks[position]}};
    m_tracks.mutableAt(position).isFavorite = favorite;
    m_recordChanges.touch(position);
    commitRecordEdits(before);
}

void MusicLibraryStore::relinkRecord(const QString& oldTrackID, const LibraryTrackSource& newTrack)
{
    relinkRecordsTakingPlaces({{oldTrackID, newTrack}});
}

void MusicLibraryStore::relinkRecordsTakingPlaces(const QList<QPair<QString, LibraryTrackSource>>& moves)
{
    // Each move as if alone, in order; the records that gave their place
    // up are only taken out of the indexes on the way, and out of the list
    // once at the end, so a relink of many costs one pass at most.
    QHash<QString, QString> newIDByOldKey;
    QSet<QString> newKeys;
    std::vector<qsizetype> leaving;
    ManualCountFollow follow;
    if (2 * moves.size() > kFollowedMemberKeys)
        follow.giveUp();
    // Each changed record as it was before its first move, while few.
    std::optional<QList<std::pair<qsizetype, LibraryTrackRecord>>> before{std::in_place};
    const auto noteBefore = [&](qsizetype position) {
        if (!before || std::any_of(before->cbegin(), before->cend(), [&](const auto& b) { return b.first == position; }))
            return;
        if (before->size() < kEditsComparedForCounts)
            before->append({position, m_tracks[position]});
        else
            before.reset();
    };
    for (const auto& [oldID, newTrack] : moves) {
        const QString oldKey = LibraryNormalization::canonicalID(oldID);
        const QString newKey = LibraryNormalization::canonicalID(newTrack.id);
        if (oldKey == newKey)
            continue;
        const qint64 oldPosition = indexOf(oldID);
        if (oldPosition < 0)
            continue;
        LibraryTrackRecord relinked = m_tracks[oldPosition];
        relinked.id = newTrack.id;
        LibraryTrackFileFields::fromQueueTrack(newTrack).applyTo(relinked);
        const qint64 newPosition = indexOf(newTrack.id);
        noteBefore(oldPosition);
        noteMemberKey(follow, oldKey);
        noteMemberKey(follow, newKey);
        unindexRecord(oldPosition);
        if (newPosition >= 0 && newPosition != oldPosition) {
            unindexRecord(newPosition);
            m_tracks.mutableAt(newPosition) = std::move(relinked);
            indexRecord(newPosition);
            m_recordChanges.touch(newPosition);
            leaving.push_back(oldPosition);
        } else {
            m_tracks.mutableAt(oldPosition) = std::move(relinked);
            indexRecord(oldPosition);
            m_recordChanges.touch(oldPosition);
        }
        // Members follow the whole chain: one that an earlier move gave
        // this old id goes on to the new one.
        if (newKeys.contains(oldKey)) {
            for (QString& id : newIDByOldKey)
                if (LibraryNormalization::canonicalID(id) == oldKey)
                    id = newTrack.id;
        }
        newIDByOldKey.insert(oldKey, newTrack.id);
        newKeys.insert(newKey);
    }
    if (newIDByOldKey.isEmpty())
        return;
    // Records taken out move the rest up: no smart playlist's count holds.
    if (!leaving.empty())
        before.reset();
    removePositions(std::move(leaving));
    const bool playlistsChanged = followPlaylistMembers(newIDByOldKey);
    commitRelink(before, playlistsChanged, follow);
    Q_EMIT recordsRelinked(newIDByOldKey);
}

void MusicLibraryStore::removeRecords(const QSet<QString>& trackIDs)
{
    std::vector<qsizetype> positions;
    ManualCountFollow follow;
    if (trackIDs.size() > kFollowedMemberKeys)
        follow.giveUp();
    for (const QString& id : trackIDs) {
        if (const qint64 position = indexOf(id); position >= 0) {
            positions.push_back(position);
            noteMemberKey(follow, LibraryNormalization::canonicalID(id));
        }
    }
    if (positions.empty())
        return;
    removePositions(std::move(positions));
    commitRecordsFollowingCounts(follow);
}

void MusicLibraryStore::removePositions(std::vector<qsizetype> positions)
{
    if (positions.empty())
        return;
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // The removed records leave the indexes, and each record after one of
    // them moves up by as many as were removed before it: the indexes are
    // kept rather than made anew, which would work out the canonical id and
    // path of every record of the library again.
    for (const qsizetype position : positions)
        unindexRecord(position);
    const qsizetype first = positions.front();
    const auto movedUp = [&](qsizetype position) {
        return position - qsizetype(std::lower_bound(positions.cbegin(), positions.cend(), position) - positions.cbegin());
    };
    for (auto it = m_trackIndexByID.begin(); it != m_trackIndexByID.end(); ++it)
        if (*it > first)
            *it = movedUp(*it);
    for (auto& [key, atPath] : positionsByPath())
        for (qsizetype& position : atPath)
            if (position > first)
                position = movedUp(position);
    m_tracks.removePositions(positions);
    m_recordChanges.remove(positions);
}

bool MusicLibraryStore::sortedRecords(const LibraryTrackRecord& a, const LibraryTrackRecord& b)
{
    if (const int c = IcuCollation::compare(a.effectiveSortArtist(), b.effectiveSortArtist()); c != 0)
        return c < 0;
    if (const int c = IcuCollation::compare(a.effectiveSortAlbum(), b.effectiveSortAlbum()); c != 0)
        return c < 0;
    if (const int c = compareOptional(a.discNumber, b.discNumber); c != 0)
        return c < 0;
    if (const int c = compareOptional(a.trackNumber, b.trackNumber); c != 0)
        return c < 0;
    return IcuCollation::compare(a.effectiveSortTitle(), b.effectiveSortTitle()) < 0;
}

} // namespace vesk

namespace vesk {

namespace {

struct PlannedRelink {
    qint64 position;
    QString oldKey;
    QString newKey;
    const LibraryTrackSource* track;
};

// Which of `moves` relinkRecords takes, over an id index of the records:
// a name is free when no record holds it, or its record moves away too.
std::vector<PlannedRelink> planRelinks(const QList<QPair<QString, LibraryTrackSource>>& moves,
    const LibraryTrackIndex& index, qsizetype count, QSet<QString>& skipped, QHash<QString, QString>& newIDByOldKey)
{
    std::vector<PlannedRelink> planned;
    planned.reserve(size_t(moves.size()));
    QSet<QString> leaving;
    for (const auto& [oldID, track] : moves) {
        const QString oldKey = LibraryNormalization::canonicalID(oldID);
        const QString newKey = LibraryNormalization::canonicalID(track.id);
        const qint64 position = index.value(oldKey, -1);
        if (oldKey == newKey || position < 0 || position >= count || leaving.contains(oldKey))
            continue;
        leaving.insert(oldKey);
        planned.push_back({position, oldKey, newKey, &track});
    }
    QSet<QString> taken;
    std::vector<PlannedRelink> applied;
    for (PlannedRelink& move : planned) {
        const bool held = index.contains(move.newKey) && !leaving.contains(move.newKey);
        if (held || taken.contains(move.newKey)) {
            skipped.insert(move.oldKey);
            continue;
        }
        taken.insert(move.newKey);
        newIDByOldKey.insert(move.oldKey, move.track->id);
        applied.push_back(std::move(move));
    }
    return applied;
}

void relinked(LibraryTrackRecord& record, const LibraryTrackSource& track)
{
    record.id = track.id;
    LibraryTrackFileFields::fromQueueTrack(track).applyTo(record);
}

LibraryTrackIndex idIndexOf(const LibraryRecordList& records)
{
    LibraryTrackIndex index;
    index.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString key = LibraryNormalization::canonicalID(records[i].id);
        if (!index.contains(key))
            index.insert(key, i);
    }
    return index;
}

} // namespace

QSet<QString> MusicLibraryStore::relinkRecords(const QList<QPair<QString, LibraryTrackSource>>& moves)
{
    QSet<QString> skipped;
    QHash<QString, QString> newIDByOldKey;
    const std::vector<PlannedRelink> applied
        = planRelinks(moves, m_trackIndexByID, m_tracks.size(), skipped, newIDByOldKey);
    if (applied.empty())
        return skipped;

    std::optional<QList<std::pair<qsizetype, LibraryTrackRecord>>> before;
    if (qsizetype(applied.size()) <= kEditsComparedForCounts) {
        before.emplace();
        for (const PlannedRelink& move : applied)
            before->append({move.position, m_tracks[move.position]});
    }
    ManualCountFollow follow;
    noteRelinkedMembers(follow, newIDByOldKey);
    // Every moved record leaves the indexes before any takes its new
    // place: names swapped among them land each on its own record.
    for (const PlannedRelink& move : applied)
        unindexRecord(move.position);
    for (const PlannedRelink& move : applied) {
        relinked(m_tracks.mutableAt(move.position), *move.track);
        m_recordChanges.touch(move.position);
    }
    for (const PlannedRelink& move : applied)
        indexRecord(move.position);
    const bool playlistsChanged = followPlaylistMembers(newIDByOldKey);
    commitRelink(before, playlistsChanged, follow);
    Q_EMIT recordsRelinked(newIDByOldKey);
    return skipped;
}

MusicLibraryStore::PreparedRelink MusicLibraryStore::prepareRelinkRecords(
    const RelinkBase& base, const QList<QPair<QString, LibraryTrackSource>>& moves)
{
    PreparedRelink prepared;
    prepared.recordsRevision = base.recordsRevision;
    prepared.tracks = base.tracks;
    const LibraryTrackIndex index = idIndexOf(prepared.tracks);
    const std::vector<PlannedRelink> applied
        = planRelinks(moves, index, prepared.tracks.size(), prepared.skipped, prepared.newIDByOldKey);
    prepared.changedPositions.reserve(applied.size());
    for (const PlannedRelink& move : applied) {
        relinked(prepared.tracks.mutableAt(move.position), *move.track);
        prepared.changedPositions.push_back(move.position);
    }
    prepared.trackIndexByID = idIndexOf(prepared.tracks);
    prepared.positionsByPath = pathIndexOf(prepared.tracks);
    prepared.playlistsBase = base.playlists;
    if (!prepared.newIDByOldKey.isEmpty()) {
        QList<SavedPlaylist> playlists = base.playlists;
        LibraryPlaylistMemberIndex members = LibraryPlaylistMemberIndex::of(playlists);
        if (followPlaylistMembersIn(playlists, members, prepared.newIDByOldKey)) {
            prepared.playlists = std::move(playlists);
            prepared.playlistMembers = std::move(members);
        }
    }
    prepared.playlistsFollowed = true;
    return prepared;
}

bool MusicLibraryStore::applyPreparedRelink(PreparedRelink&& prepared)
{
    if (prepared.recordsRevision != m_recordsRevision || prepared.tracks.size() != m_tracks.size())
        return false;
    if (prepared.changedPositions.empty())
        return true;
    std::optional<QList<std::pair<qsizetype, LibraryTrackRecord>>> before;
    if (qsizetype(prepared.changedPositions.size()) <= kEditsComparedForCounts) {
        before.emplace();
        for (const qsizetype position : prepared.changedPositions)
            before->append({position, m_tracks[position]});
    }
    ManualCountFollow follow;
    noteRelinkedMembers(follow, prepared.newIDByOldKey);
    // What the records were goes on a pool thread: freeing a quarter of a
    // million records and their indexes takes as long as making them.
    struct Old {
        LibraryRecordList tracks;
        LibraryTrackIndex ids;
        std::map<QString, QList<qsizetype>> paths;
        QList<SavedPlaylist> playlists;
        LibraryPlaylistMemberIndex members;
    };
    auto old = std::make_shared<Old>(Old{std::exchange(m_tracks, std::move(prepared.tracks)),
        std::exchange(m_trackIndexByID, std::move(prepared.trackIndexByID)),
        std::exchange(positionsByPath(), std::move(prepared.positionsByPath)), {}, {}});
    // The playlists' members followed aside, unless a playlist changed
    // since (any change leaves the list one of its own).
    bool playlistsChanged = false;
    if (prepared.playlistsFollowed && m_playlists.size() == prepared.playlistsBase.size()
        && m_playlists.constData() == prepared.playlistsBase.constData()) {
        if (prepared.playlists) {
            (void)playlistMembers();
            old->playlists = std::exchange(m_playlists, std::move(*prepared.playlists));
            old->members = std::exchange(m_playlistMembers, std::move(prepared.playlistMembers));
            playlistsChanged = true;
        }
    } else {
        playlistsChanged = followPlaylistMembers(prepared.newIDByOldKey);
    }
    prepared.playlistsBase = {};
    QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old.reset(); });
    // A relink of much of the library (an organizer's run) is one that every
    // reader takes in whole anyway: noting each record of it would cost the
    // main thread a quarter of a million notes.
    if (qsizetype(prepared.changedPositions.size()) > m_tracks.size() / 4) {
        m_recordChanges.reset(m_tracks.size());
    } else {
        for (const qsizetype position : prepared.changedPositions)
            m_recordChanges.touch(position);
    }
    commitRelink(before, playlistsChanged, follow);
    Q_EMIT recordsRelinked(prepared.newIDByOldKey);
    return true;
}

bool MusicLibraryStore::followPlaylistMembers(const QHash<QString, QString>& newIDByOldKey)
{
    return followPlaylistMembersIn(m_playlists, playlistMembers(), newIDByOldKey);
}

bool MusicLibraryStore::followPlaylistMembersIn(
    QList<SavedPlaylist>& playlists, LibraryPlaylistMemberIndex& index, const QHash<QString, QString>& newIDByOldKey)
{
    // The playlists naming a moved record, each with the positions of its
    // members to look at in order (empty: every member).
    QHash<QUuid, std::vector<qsizetype>> followedPositions;
    if (newIDByOldKey.size() <= index.placeCount()) {
        // Only members naming a moved record change, and those that one of
        // them comes to share a name with (the first of the two is kept):
        // the index finds both, so the rest of each playlist is not looked at.
        for (auto moved = newIDByOldKey.cbegin(); moved != newIDByOldKey.cend(); ++moved) {
            if (const LibraryPlaylistMemberIndex::Places* places = index.places(moved.key())) {
                for (const LibraryPlaylistMemberIndex::Place& place : *places)
                    followedPositions[place.playlist].push_back(place.position);
            }
        }
        if (followedPositions.isEmpty())
            return false;
        // A member already naming a new id (that of a record giving its
        // place up) meets a moved one only in a playlist that holds both.
        for (const QString& newID : newIDByOldKey) {
            const LibraryPlaylistMemberIndex::Places* places = index.places(LibraryNormalization::canonicalID(newID));
            if (!places)
                continue;
            for (const LibraryPlaylistMemberIndex::Place& place : *places) {
                if (const auto found = followedPositions.find(place.playlist); found != followedPositions.end())
                    found->push_back(place.position);
            }
        }
    } else {
        // More records moved than the playlists have members (a whole
        // library organized): the members are what is looked up, and the
        // playlists naming a moved record are looked at whole.
        index.forEachMember([&](const QString& key, const LibraryPlaylistMemberIndex::Places& places) {
            if (!newIDByOldKey.contains(key))
                return;
            for (const LibraryPlaylistMemberIndex::Place& place : places)
                followedPositions[place.playlist];
        });
        if (followedPositions.isEmpty())
            return false;
    }
    bool changed = false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (qsizetype p = 0; p < playlists.size(); ++p) {
        const auto positionsOf = followedPositions.find(playlists.at(p).id);
        if (positionsOf == followedPositions.end())
            continue;
        std::vector<qsizetype>& positions = *positionsOf;
        if (positions.empty()) {
            positions.resize(size_t(playlists.at(p).trackIDs.size()));
            std::iota(positions.begin(), positions.end(), qsizetype(0));
        } else {
            std::sort(positions.begin(), positions.end());
            positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        }
        SavedPlaylist& playlist = playlists[p];
        const SavedPlaylist before = playlist;
        struct Renamed {
            qsizetype position;
            QString from;
            QString to;
        };
        std::vector<Renamed> renamed;
        std::vector<qsizetype> dropped;
        QSet<QString> seen;
        for (const qsizetype position : positions) {
            Q_ASSERT(position >= 0 && position < before.trackIDs.size());
            const QString& id = before.trackIDs.at(position);
            const QString key = LibraryNormalization::canonicalID(id);
            const auto moved = newIDByOldKey.constFind(key);
            const QString memberKey = moved == newIDByOldKey.cend() ? key : LibraryNormalization::canonicalID(*moved);
            if (seen.contains(memberKey)) {
                dropped.push_back(position);
                continue;
            }
            seen.insert(memberKey);
            if (moved != newIDByOldKey.cend() && *moved != id) {
                playlist.trackIDs[position] = *moved;
                renamed.push_back({position, key, memberKey});
            }
        }
        if (renamed.empty() && dropped.empty())
            continue;
        if (dropped.empty()) {
            for (const Renamed& member : renamed)
                index.rename(playlist.id, member.position, member.from, member.to);
        } else {
            // Members after one dropped move up: the playlist is indexed anew.
            index.remove(before);
            for (auto position = dropped.crbegin(); position != dropped.crend(); ++position)
                playlist.trackIDs.removeAt(*position);
            index.add(playlist);
        }
        playlist.modifiedAt = now;
        changed = true;
    }
    return changed;
}

void MusicLibraryStore::commitRelink(const std::optional<QList<std::pair<qsizetype, LibraryTrackRecord>>>& before,
    bool playlistsChanged, const ManualCountFollow& follow)
{
    followManualCounts(follow);
    m_playlistRecordCountCache.removeIf([&](QHash<QUuid, PlaylistRecordCountCacheEntry>::iterator entry) {
        const SavedPlaylist& counted = entry.value().counted;
        if (counted.kind != SavedPlaylistKind::smart)
            return false;
        return !before || !std::all_of(before->cbegin(), before->cend(), [&](const auto& edit) {
            return LibraryPlaylistMembershipResolver::readsAlike(counted, edit.second, m_tracks.at(edit.first));
        });
    });
    Q_EMIT tracksChanged();
    if (playlistsChanged)
        Q_EMIT this->playlistsChanged();
    advanceRevision(tracksChange | (playlistsChanged ? playlistsChange : 0u), true);
}

void MusicLibraryStore::setAppliedFileMoves(qint64 sequence)
{
    if (sequence <= m_appliedFileMoves)
        return;
    m_appliedFileMoves = sequence;
    // Saved even when no record moved: a record made later at a name the
    // move used must not take that move at the next start.
    m_changedSinceLoad = true;
    scheduleSave();
}

} // namespace vesk
