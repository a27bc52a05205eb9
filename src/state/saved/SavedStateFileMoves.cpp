/*
 * Brings saved queue entries, the saved position and sets of track ids up to date with recorded
 * file moves. Journal entries are applied in list order, each working on the names the previous
 * one produced. For the queue and the id sets, names of overwritten files are removed before the
 * renames are applied. File paths and track ids are mapped separately, because an id may name a
 * segment within a file.
 */
#include "state/saved/SavedStateFileMoves.h"

#include "state/moves/MovedPaths.h"

#include "library/LibraryNormalization.h"

namespace vesk::SavedStateFileMoves {

namespace {

// Each value is looked up once and the result is not looked up again, so a swap of a and b in one
// map exchanges them. Values without a mapping stay as they are.
void mapAll(QStringList& values, const QHash<QString, QString>& moved)
{
    for (QString& value : values)
        if (const auto found = moved.constFind(value); found != moved.cend())
            value = *found;
}

// Keys are canonical ids, so anything compared with them has to go through canonicalID as well.
QSet<QString> replacedKeys(const FileMoveJournalEntry& entry)
{
    QSet<QString> keys;
    for (const QString& path : entry.replaced)
        keys.insert(LibraryNormalization::canonicalID(path));
    return keys;
}

// Whether `id` (a file's path, or a CUE segment's) names one of `keys`.
bool namesReplaced(const QString& id, const QSet<QString>& keys)
{
    // Tries the whole id, then the part before each '#' from the right. "/m/a.flac#2" is tested in
    // full, then as "/m/a.flac". Starting with the whole id matters because a file name may itself
    // contain '#'.
    for (qsizetype end = id.size(); end > 0; end = id.lastIndexOf(QLatin1Char('#'), end - 1))
        if (keys.contains(LibraryNormalization::canonicalID(id.left(end))))
            return true;
    return false;
}

// The entries of files another was renamed over leave the saved queue, as
// they left the queue: all but the current one, which stays in its place.
void dropReplaced(PersistedPlaybackState& state, const QSet<QString>& keys)
{
    const QString current = state.currentTrackPath.value_or(QString());
    // An entry is protected by its position or by the current id naming its file, so repeated
    // entries of the current file stay too.
    const auto isCurrent = [&](qint64 index, const QString& key) {
        return state.currentIndex == index || (!current.isEmpty() && namesReplaced(current, {key}));
    };
    QStringList kept;
    QHash<qint64, qint64> newIndex;
    for (qint64 index = 0; index < state.trackPaths.size(); ++index) {
        const QString& path = state.trackPaths[index];
        const QString key = LibraryNormalization::canonicalID(path);
        if (keys.contains(key) && !isCurrent(index, key))
            continue;
        // Records old to new positions: dropping entry 1 of four gives 0 to 0, 2 to 1 and 3 to 2.
        // The current index and the segments are then renumbered from this one map.
        newIndex.insert(index, kept.size());
        kept.append(path);
    }
    if (kept.size() == state.trackPaths.size())
        return;
    state.trackPaths = kept;
    // The entry at a valid current index was kept above, so the fallback 0 applies only to an
    // index outside the queue.
    if (state.currentIndex)
        state.currentIndex = newIndex.value(*state.currentIndex, 0);
    if (state.virtualTracks) {
        QList<PersistedVirtualTrack> segments;
        for (PersistedVirtualTrack segment : std::as_const(*state.virtualTracks)) {
            // A segment goes with its dropped entry; one whose index never matched an entry goes
            // as well.
            if (!newIndex.contains(segment.index))
                continue;
            segment.index = newIndex.value(segment.index);
            segments.append(segment);
        }
        state.virtualTracks = segments;
    }
}

} // namespace

void follow(PersistedPlaybackState& state, const QList<FileMoveJournalEntry>& entries)
{
    for (const FileMoveJournalEntry& entry : entries) {
        // Dropping has to come before the renames: afterwards the moved file may carry the
        // overwritten path and would be removed in its place.
        if (!entry.replaced.isEmpty())
            dropReplaced(state, replacedKeys(entry));
        QStringList paths = state.trackPaths;
        QStringList ids;
        // The current track is gathered with the ids, not the paths, since it may hold a segment's
        // id.
        if (state.currentTrackPath)
            ids.append(*state.currentTrackPath);
        if (state.virtualTracks)
            for (const PersistedVirtualTrack& segment : std::as_const(*state.virtualTracks)) {
                paths.append(segment.path);
                ids.append(segment.id);
            }
        if (state.shuffleQueueTrackIDs)
            ids += *state.shuffleQueueTrackIDs;
        if (state.shuffleHistoryTrackIDs)
            ids += *state.shuffleHistoryTrackIDs;
        const QHash<QString, QString> movedPaths
            = MovedPaths::followEntry(paths, entry.steps, entry.watchedFolders, entry.displaced);
        const QHash<QString, QString> movedIDs
            = MovedPaths::followIDs(ids, entry.steps, entry.watchedFolders, entry.displaced);
        if (movedPaths.isEmpty() && movedIDs.isEmpty())
            continue;
        mapAll(state.trackPaths, movedPaths);
        if (state.currentTrackPath)
            state.currentTrackPath = movedIDs.value(*state.currentTrackPath, *state.currentTrackPath);
        if (state.virtualTracks)
            for (PersistedVirtualTrack& segment : *state.virtualTracks) {
                segment.path = movedPaths.value(segment.path, segment.path);
                segment.id = movedIDs.value(segment.id, segment.id);
            }
        if (state.shuffleQueueTrackIDs)
            mapAll(*state.shuffleQueueTrackIDs, movedIDs);
        if (state.shuffleHistoryTrackIDs)
            mapAll(*state.shuffleHistoryTrackIDs, movedIDs);
    }
}

// Overwritten files are not looked at here: the saved position belongs to the current track, which
// the queue keeps too.
void follow(PersistedPlaybackProgress& progress, const QList<FileMoveJournalEntry>& entries)
{
    for (const FileMoveJournalEntry& entry : entries) {
        const QHash<QString, QString> moved
            = MovedPaths::followIDs({progress.currentTrackPath}, entry.steps, entry.watchedFolders, entry.displaced);
        progress.currentTrackPath = moved.value(progress.currentTrackPath, progress.currentTrackPath);
    }
}

QSet<QString> followed(const QSet<QString>& trackIDs, const QList<FileMoveJournalEntry>& entries)
{
    QStringList ids(trackIDs.cbegin(), trackIDs.cend());
    for (const FileMoveJournalEntry& entry : entries) {
        if (!entry.replaced.isEmpty()) {
            const QSet<QString> keys = replacedKeys(entry);
            // There is no exception for a current track here, so every id naming an overwritten
            // file is removed.
            ids.removeIf([&](const QString& id) { return namesReplaced(id, keys); });
        }
        mapAll(ids, MovedPaths::followIDs(ids, entry.steps, entry.watchedFolders, entry.displaced));
    }
    // Ids that end up equal after the moves merge, so the result can be smaller than the input.
    return QSet<QString>(ids.cbegin(), ids.cend());
}

} // namespace vesk::SavedStateFileMoves
