#include "MusicLibraryStore.h"

#include "core/icu/IcuCollation.h"
#include "LibraryLimits.h"
#include "LibraryNormalization.h"
#include "LibraryParallelRange.h"

#include <core/VeskUuid.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <memory>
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
// A spare list behind by more records than this is copied whole.
constexpr qsizetype kSpareRecordsCopiedOneByOne = 4096;

// Frees a list of records on a pool thread: freeing a quarter of a million
// records takes as long as copying them.
void freeAside(QList<LibraryTrackRecord> records)
{
    if (!records.isEmpty())
        QThreadPool::globalInstance()->start([records = std::move(records)] { });
}

// `edited` as the library stores it in place of `stored`.
LibraryTrackRecord editedRecord(const LibraryTrackRecord& edited, const LibraryTrackRecord& stored)
{
    LibraryTrackRecord result = LibraryNormalization::normalizedRecord(edited, stored.title);
    if (result.title != stored.title && isCueVirtual(result))
        result.virtualArtworkSearchTerm.reset();
    return result;
}

} // namespace

void MusicLibraryStore::holdSpareRecords()
{
    if (m_spareHolders++ > 0)
        return;
    const QUuid generation = makeUuid();
    m_spareGeneration = generation;
    QPointer<MusicLibraryStore> self(this);
    QThreadPool::globalInstance()->start(
        [self, generation, records = m_tracks, stamp = m_recordChanges.stamp()] {
            auto spare = std::make_shared<QList<LibraryTrackRecord>>(records.cbegin(), records.cend());
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, generation, spare, stamp] {
                QList<LibraryTrackRecord> made = std::move(*spare);
                if (self && self->m_spareGeneration == generation && self->m_spareRecords.isEmpty()) {
                    self->m_spareRecords = std::move(made);
                    self->m_spareStamp = stamp;
                    return;
                }
                freeAside(std::move(made));
            }, Qt::QueuedConnection);
        });
}

void MusicLibraryStore::releaseSpareRecords()
{
    if (m_spareHolders == 0 || --m_spareHolders > 0)
        return;
    m_spareGeneration = QUuid();
    freeAside(std::exchange(m_spareRecords, {}));
}

void MusicLibraryStore::ownRecords()
{
    if (m_tracks.isDetached())
        return;
    const qsizetype count = m_tracks.size();
    QList<LibraryTrackRecord> own = std::exchange(m_spareRecords, {});
    const bool reusable = !own.isEmpty() && own.isDetached();
    std::optional<std::vector<qsizetype>> changed;
    if (reusable && own.size() == count)
        changed = m_recordChanges.changedSince(m_spareStamp);
    const LibraryTrackRecord* from = std::as_const(m_tracks).constData();
    if (changed && static_cast<qsizetype>(changed->size()) <= kSpareRecordsCopiedOneByOne) {
        LibraryTrackRecord* to = own.data();
        for (const qsizetype position : *changed) {
            if (position < count)
                to[position] = from[position];
        }
    } else {
        if (reusable)
            own.resize(count);
        else
            own = QList<LibraryTrackRecord>(count);
        LibraryTrackRecord* to = own.data();
        LibraryParallelRange::forEachPart(count, kRecordsPerEditingPart, [from, to](qsizetype begin, qsizetype end) {
            std::copy(from + begin, from + end, to + begin);
        });
    }
    // The readers keep the list they hold; while they ask for a spare it
    // becomes the spare, to be taken again once they have let go of it.
    QList<LibraryTrackRecord> shared = std::exchange(m_tracks, std::move(own));
    if (m_spareHolders > 0) {
        m_spareRecords = std::move(shared);
        m_spareStamp = m_recordChanges.stamp();
    }
}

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
    QList<std::pair<qsizetype, LibraryTrackRecord>> before{{position, std::as_const(m_tracks)[position]}};
    ownRecords();
    LibraryTrackRecord& record = m_tracks[position];
    // Compared before adding, so the largest count never overflows.
    record.playCount = record.playCount < kMaxCountedPlays ? record.playCount + 1 : kMaxCountedPlays;
    record.lastPlayed = playedAt;
    m_recordChanges.touch(position);
    commitRecordEdits(before);
}

void MusicLibraryStore::noteTracks(const QList<LibraryTrackSource>& tracks, const QSet<QString>& favoriteIDs)
{
    // Changed in place: a copy of a quarter of a million records would
    // double the library's memory for the time of the call.
    QHash<QString, qint64> added;
    bool changed = false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const LibraryTrackSource& track : tracks) {
        if (m_tracks.size() >= kMaxLibraryTracks)
            continue;
        const QString key = LibraryNormalization::canonicalID(track.id);
        qint64 position = m_trackIndexByID.value(key, -1);
        if (position < 0)
            position = added.value(key, -1);
        if (position >= m_tracks.size())
            position = -1;
        const bool favorite = favoriteIDs.contains(track.id);
        if (position >= 0) {
            // Read through a const reference: a record that stays as it is
            // must not make a shared list copy itself.
            const LibraryTrackRecord& current = std::as_const(m_tracks)[position];
            const LibraryTrackFileFields fields = LibraryTrackFileFields::fromQueueTrack(track);
            const bool fieldsChanged = fields != LibraryTrackFileFields::of(current);
            const bool becomesFavorite = favorite && !current.isFavorite;
            if (fieldsChanged || becomesFavorite) {
                ownRecords();
                LibraryTrackRecord& record = m_tracks[position];
                if (fieldsChanged)
                    fields.applyTo(record);
                if (becomesFavorite)
                    record.isFavorite = true;
                m_recordChanges.touch(position);
                changed = true;
            }
            continue;
        }
        LibraryTrackRecord record = LibraryTrackRecord::fromQueueTrack(track, now);
        record.isFavorite = favorite;
        if (added.isEmpty()) {
            ownRecords();
            m_tracks.reserve(std::min<qsizetype>(m_tracks.size() + tracks.size(), kMaxLibraryTracks));
        }
        added.insert(key, m_tracks.size());
        m_tracks.append(std::move(record));
        m_recordChanges.touch(m_tracks.size() - 1);
        changed = true;
    }
    if (!changed)
        return;
    for (auto it = added.cbegin(); it != added.cend(); ++it)
        m_trackIndexByID.insert(it.key(), it.value());
    commit(tracksChange);
}

void MusicLibraryStore::addTracks(const QList<QString>& trackIDs, const QUuid& playlistID)
{
    const qsizetype position = playlistPosition(playlistID);
    if (position < 0 || m_playlists[position].kind != SavedPlaylistKind::manual)
        return;
    SavedPlaylist& playlist = m_playlists[position];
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
            const bool inPlace = i < m_tracks.size() && std::as_const(m_tracks)[i].id == records[i].id;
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

    // One flag a record (not a bit: parts set theirs at the same time).
    std::vector<char> changedAt(static_cast<size_t>(count), 0);
    // The records as they were, while few enough to compare for the counts.
    std::optional<QList<std::pair<qsizetype, LibraryTrackRecord>>> before;
    if (oneByOne) {
        before.emplace();
        for (qsizetype i = 0; i < count; ++i) {
            const qint64 position = positions[static_cast<size_t>(i)];
            if (position < 0)
                continue;
            LibraryTrackRecord result = editedRecord(records[i], std::as_const(m_tracks)[position]);
            if (result == std::as_const(m_tracks)[position])
                continue;
            if (before && before->size() < kEditsComparedForCounts)
                before->append({position, std::as_const(m_tracks)[position]});
            else
                before.reset();
            ownRecords();
            m_tracks[position] = std::move(result);
            changedAt[static_cast<size_t>(i)] = 1;
        }
    } else {
        // The parts write distinct records of one list, made the store's
        // own first: copied only while another holder (a save being
        // written) still shares it.
        ownRecords();
        LibraryTrackRecord* stored = m_tracks.data();
        LibraryParallelRange::forEachPart(count, kRecordsPerEditingPart, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                const qint64 position = positions[static_cast<size_t>(i)];
                if (position < 0)
                    continue;
                LibraryTrackRecord result = editedRecord(records[i], stored[position]);
                if (result == stored[position])
                    continue;
                stored[position] = std::move(result);
                changedAt[static_cast<size_t>(i)] = 1;
            }
        });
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
    if (position < 0 || std::as_const(m_tracks)[position].isFavorite == favorite)
        return;
    QList<std::pair<qsizetype, LibraryTrackRecord>> before{{position, std::as_const(m_tracks)[position]}};
    ownRecords();
    m_tracks[position].isFavorite = favorite;
    m_recordChanges.touch(position);
    commitRecordEdits(before);
}

void MusicLibraryStore::relinkRecord(const QString& oldTrackID, const LibraryTrackSource& newTrack)
{
    const QString oldKey = LibraryNormalization::canonicalID(oldTrackID);
    const QString newKey = LibraryNormalization::canonicalID(newTrack.id);
    if (oldKey == newKey)
        return;
    const qint64 oldPosition = indexOf(oldTrackID);
    if (oldPosition < 0)
        return;
    LibraryTrackRecord relinked = m_tracks[oldPosition];
    relinked.id = newTrack.id;
    LibraryTrackFileFields::fromQueueTrack(newTrack).applyTo(relinked);
    const qint64 newPosition = indexOf(newTrack.id);
    if (newPosition >= 0 && newPosition != oldPosition) {
        m_tracks[newPosition] = std::move(relinked);
        m_tracks.removeAt(oldPosition);
        m_recordChanges.touch(newPosition);
        m_recordChanges.shift(oldPosition, m_tracks.size());
    } else {
        m_tracks[oldPosition] = std::move(relinked);
        m_recordChanges.touch(oldPosition);
    }
    followPlaylistMembers({{oldKey, newTrack.id}});
    rebuildTrackIndex();
    commit(tracksChange | playlistsChange);
}

void MusicLibraryStore::removeRecords(const QSet<QString>& trackIDs)
{
    std::vector<qint64> positions;
    for (const QString& id : trackIDs) {
        if (const qint64 position = indexOf(id); position >= 0)
            positions.push_back(position);
    }
    if (positions.empty())
        return;
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    ownRecords();
    for (auto it = positions.crbegin(); it != positions.crend(); ++it)
        m_tracks.removeAt(*it);
    m_recordChanges.shift(positions.front(), m_tracks.size());
    rebuildTrackIndex();
    commit(tracksChange);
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

QSet<QString> MusicLibraryStore::relinkRecords(const QList<QPair<QString, LibraryTrackSource>>& moves)
{
    struct Move {
        qint64 position;
        QString oldKey;
        QString newKey;
        const LibraryTrackSource* track;
    };
    std::vector<Move> planned;
    planned.reserve(size_t(moves.size()));
    QSet<QString> leaving;
    for (const auto& [oldID, track] : moves) {
        const QString oldKey = LibraryNormalization::canonicalID(oldID);
        const QString newKey = LibraryNormalization::canonicalID(track.id);
        const qint64 position = indexOf(oldID);
        if (oldKey == newKey || position < 0 || leaving.contains(oldKey))
            continue;
        leaving.insert(oldKey);
        planned.push_back({position, oldKey, newKey, &track});
    }
    // A name is free when no record holds it, or its record moves away too.
    QSet<QString> skipped;
    QSet<QString> taken;
    QHash<QString, QString> newIDByOldKey;
    std::vector<const Move*> applied;
    for (const Move& move : planned) {
        const bool held = m_trackIndexByID.contains(move.newKey) && !leaving.contains(move.newKey);
        if (held || taken.contains(move.newKey)) {
            skipped.insert(move.oldKey);
            continue;
        }
        taken.insert(move.newKey);
        newIDByOldKey.insert(move.oldKey, move.track->id);
        applied.push_back(&move);
    }
    if (applied.empty())
        return skipped;

    ownRecords();
    for (const Move* move : applied) {
        LibraryTrackRecord& record = m_tracks[move->position];
        record.id = move->track->id;
        LibraryTrackFileFields::fromQueueTrack(*move->track).applyTo(record);
        m_recordChanges.touch(move->position);
    }
    followPlaylistMembers(newIDByOldKey);
    rebuildTrackIndex();
    commit(tracksChange | playlistsChange);
    return skipped;
}

void MusicLibraryStore::followPlaylistMembers(const QHash<QString, QString>& newIDByOldKey)
{
    // Every member is looked up once, so names swapped among the moved
    // records land on their own records; a member met twice is kept once.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (SavedPlaylist& playlist : m_playlists) {
        if (playlist.kind != SavedPlaylistKind::manual)
            continue;
        QList<QString> rebuilt;
        rebuilt.reserve(playlist.trackIDs.size());
        QSet<QString> seen;
        for (const QString& id : playlist.trackIDs) {
            const QString key = LibraryNormalization::canonicalID(id);
            const auto moved = newIDByOldKey.constFind(key);
            const QString member = moved == newIDByOldKey.cend() ? id : *moved;
            const QString memberKey = moved == newIDByOldKey.cend() ? key : LibraryNormalization::canonicalID(*moved);
            if (seen.contains(memberKey))
                continue;
            seen.insert(memberKey);
            rebuilt.append(member);
        }
        if (rebuilt != playlist.trackIDs) {
            playlist.trackIDs = std::move(rebuilt);
            playlist.modifiedAt = now;
        }
    }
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
