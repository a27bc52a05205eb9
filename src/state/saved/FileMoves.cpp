#include "state/saved/FileMoves.h"

#include "state/queue/QueuePreferences.h"
#include "state/saved/FavoriteTrackIDsPersistence.h"
#include "state/saved/PlaybackStatePersistence.h"
#include "state/saved/SavedStateFileMoves.h"

#include "core/VeskJoinedSaves.h"
#include "library/MusicLibraryStore.h"
#include "platform/VeskPreferences.h"

#include <QVariant>

#include <algorithm>
#include <optional>

namespace vesk {

FileMoves::FileMoves(Host& host, PlaybackQueue& queue, MusicLibraryStore& library, VeskPreferences& preferences,
    SavedPlaces places, VeskOperationSlot& relinkSlot, const QString& journalPath,
    FileMoveJournal::OrganizerRunMoves organizerRunMoves)
    : m_host(host)
    , m_queue(queue)
    , m_library(library)
    , m_preferences(preferences)
    , m_places(places)
    , m_journal(journalPath, std::move(organizerRunMoves))
    , m_relinking(host, queue, library, relinkSlot, m_journal)
{
    followWrittenFileMoves(m_library.appliedFileMoves());
    // From then on a move leaves the journal once every saved place holds it.
    m_journal.setSaveEveryPlace([this] { return saveEveryPlaceNow(); });
    connect(&m_library, &MusicLibraryStore::fileMovesSaved, this, &FileMoves::forgetFileMovesHeldOnDisk);
    connect(&m_preferences, &VeskPreferences::valuesWritten, this, &FileMoves::forgetFileMovesHeldOnDisk);
}

void FileMoves::followWrittenFileMoves(qint64 libraryMovesOnDisk)
{
    m_relinking.followWrittenMovesIntoLibrary();
    // A value saved with no count of moves holds none of those written
    // down; one absent holds nothing to follow.
    const auto movesOnDisk = [this](const QString& valueKey, const QString& movesKey) -> std::optional<qint64> {
        if (!m_preferences.contains(valueKey))
            return std::nullopt;
        return std::max<qint64>(0, m_preferences.integerValue(movesKey).value_or(0));
    };
    const std::optional<qint64> favoritesMoves
        = movesOnDisk(QueuePreferences::kFavoriteTrackIDsKey, QueuePreferences::kFavoriteTrackIDsMovesKey);
    const std::optional<qint64> stateMoves
        = movesOnDisk(QueuePreferences::kSavedPlaybackStateKey, QueuePreferences::kSavedPlaybackStateMovesKey);
    const std::optional<qint64> progressMoves
        = movesOnDisk(QueuePreferences::kSavedPlaybackProgressKey, QueuePreferences::kSavedPlaybackProgressMovesKey);
    qint64 heldEverywhere = libraryMovesOnDisk;
    for (const std::optional<qint64>& moves : {favoritesMoves, stateMoves, progressMoves}) {
        if (!moves)
            continue;
        m_relinking.noteFileMovesInUse(*moves);
        heldEverywhere = std::min(heldEverywhere, *moves);
    }
    if (favoritesMoves) {
        const QSet<QString> followed = SavedStateFileMoves::followed(
            m_host.favoriteTrackIDs(), m_relinking.movesFollowedAfter(*favoritesMoves));
        if (followed != m_host.favoriteTrackIDs())
            m_host.setFavoriteTrackIDs(followed);
    }
    // The saved queue and position follow theirs as the restore reads them.
    // What every place holds leaves the file at once: no move is being
    // written down yet.
    m_relinking.forgetFileMovesUpTo(heldEverywhere);
    m_journal.waitForRewrite();
}

namespace {

// The moves a value saved in the preferences file holds, as the file on
// disk has it: none when the value is not there (it holds nothing to follow).
std::optional<qint64> movesWritten(const VeskPreferences& preferences, const QString& valueKey, const QString& movesKey)
{
    if (!preferences.writtenValue(valueKey))
        return std::nullopt;
    const std::optional<QVariant> moves = preferences.writtenValue(movesKey);
    if (!moves || moves->typeId() != QMetaType::LongLong)
        return 0;
    return std::max<qint64>(0, moves->toLongLong());
}

struct SavedMovesKeys {
    const QString& value;
    const QString& moves;
};

const SavedMovesKeys kFavoritesMoves{QueuePreferences::kFavoriteTrackIDsKey, QueuePreferences::kFavoriteTrackIDsMovesKey};
const SavedMovesKeys kStateMoves{
    QueuePreferences::kSavedPlaybackStateKey, QueuePreferences::kSavedPlaybackStateMovesKey};
const SavedMovesKeys kProgressMoves{
    QueuePreferences::kSavedPlaybackProgressKey, QueuePreferences::kSavedPlaybackProgressMovesKey};

} // namespace

qint64 FileMoves::fileMovesHeldOnDisk() const
{
    qint64 held = m_library.fileMovesOnDisk();
    for (const SavedMovesKeys& keys : {kFavoritesMoves, kStateMoves, kProgressMoves})
        if (const std::optional<qint64> moves = movesWritten(m_preferences, keys.value, keys.moves))
            held = std::min(held, *moves);
    return held;
}

void FileMoves::forgetFileMovesHeldOnDisk()
{
    m_relinking.forgetFileMovesUpTo(fileMovesHeldOnDisk());
}

void FileMoves::saveFileMovesSoon()
{
    const qint64 last = m_relinking.appliedFileMoves();
    const auto behind = [&](const SavedMovesKeys& keys) {
        const std::optional<qint64> moves = movesWritten(m_preferences, keys.value, keys.moves);
        return moves && *moves < last;
    };
    if (behind(kFavoritesMoves))
        m_places.favorites.scheduleFavoritePersistence();
    if (behind(kStateMoves))
        m_places.playbackState.schedulePlaybackStateSave();
    if (behind(kProgressMoves))
        m_places.playbackState.savePlaybackProgress();
    forgetFileMovesHeldOnDisk();
}

qint64 FileMoves::saveEveryPlaceNow()
{
    m_library.flushPersistence();
    (void)m_places.playbackState.savePlaybackStateNow();
    m_places.favorites.writeFavoritesNow();
    return fileMovesHeldOnDisk();
}

qint64 FileMoves::relinkMovedFilesAndSave(const QList<QPair<QString, QString>>& moves,
    std::function<void(bool saved)> saved, const QString& organizerManifest)
{
    const qint64 skipped = m_relinking.relinkMovedFiles(moves, organizerManifest);
    saveFollowedMoves(std::move(saved));
    return skipped;
}

qint64 FileMoves::relinkPreparedMovedFilesAndSave(
    TrackRelinking::PreparedMove& prepared, std::function<void(bool saved)> saved)
{
    const qint64 skipped = m_relinking.relinkPreparedMovedFiles(prepared);
    saveFollowedMoves(std::move(saved));
    return skipped;
}

void FileMoves::saveFollowedMoves(std::function<void(bool saved)> saved)
{
    // The saved queue must not name the old paths once the library names
    // the new ones: a restore of it would find every queued file missing
    // and note a record anew for each. The note of the moves goes only once
    // both are on disk, so a kill between the two writes leaves it. The
    // favourites are written with them: once every place holds the moves,
    // they leave the journal, which may name the run's manifest for them.
    // None of the writes is waited for here: after a whole library's move
    // the disk is busy, and the player must go on answering meanwhile; a
    // kill before they land leaves the moves written down for the next start.
    const auto part = joinedSaves(2, std::move(saved));
    // The favourites go in the same write as the queue.
    m_places.favorites.storeFavoritesNow();
    const bool queueStands = m_places.playbackState.storePlaybackStateNow();
    m_preferences.flushInBackground([part, queueStands](bool written) { part(written && queueStands); });
    m_library.saveImmediately(part);
}

} // namespace vesk
