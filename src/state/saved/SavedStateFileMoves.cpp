#include "state/saved/SavedStateFileMoves.h"

#include "state/moves/MovedPaths.h"

namespace vesk::SavedStateFileMoves {

namespace {

void mapAll(QStringList& values, const QHash<QString, QString>& moved)
{
    for (QString& value : values)
        if (const auto found = moved.constFind(value); found != moved.cend())
            value = *found;
}

} // namespace

void follow(PersistedPlaybackState& state, const QList<FileMoveJournalEntry>& entries)
{
    for (const FileMoveJournalEntry& entry : entries) {
        QStringList paths = state.trackPaths;
        QStringList ids;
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
        const QHash<QString, QString> movedPaths = MovedPaths::followEntry(paths, entry.steps, entry.watchedFolders);
        const QHash<QString, QString> movedIDs = MovedPaths::followIDs(ids, entry.steps, entry.watchedFolders);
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

void follow(PersistedPlaybackProgress& progress, const QList<FileMoveJournalEntry>& entries)
{
    for (const FileMoveJournalEntry& entry : entries) {
        const QHash<QString, QString> moved
            = MovedPaths::followIDs({progress.currentTrackPath}, entry.steps, entry.watchedFolders);
        progress.currentTrackPath = moved.value(progress.currentTrackPath, progress.currentTrackPath);
    }
}

QSet<QString> followed(const QSet<QString>& trackIDs, const QList<FileMoveJournalEntry>& entries)
{
    QStringList ids(trackIDs.cbegin(), trackIDs.cend());
    for (const FileMoveJournalEntry& entry : entries)
        mapAll(ids, MovedPaths::followIDs(ids, entry.steps, entry.watchedFolders));
    return QSet<QString>(ids.cbegin(), ids.cend());
}

} // namespace vesk::SavedStateFileMoves
