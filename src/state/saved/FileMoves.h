#pragma once

#include "state/moves/FileMoveJournal.h"
#include "state/queue/TrackRelinking.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace vesk {

class FavoriteTrackIDsPersistence;
class MusicLibraryStore;
class PlaybackQueue;
class PlaybackStatePersistence;
class VeskOperationSlot;
class VeskPreferences;

// The moves of files and the places that name them: the journal every
// move is written into before anything follows it, the relinking that
// follows it, and the saved places (the library file, the saved queue and
// position, the favourites) that must each hold a move on disk before it
// leaves the journal. At a start the library and the favourites follow what
// a kill left written down. Main thread only.
class FileMoves : public QObject {
public:
    // What the moves read and call in their owner besides what relinking does.
    class Host : public TrackRelinking::Host {
    public:
        virtual const QSet<QString>& favoriteTrackIDs() const = 0;
        // The favourites change, and are saved soon.
        virtual void setFavoriteTrackIDs(const QSet<QString>& ids) = 0;
        virtual bool isPendingUpNext(const QString& trackID) const = 0;
        // Queue entries were marked missing where they stand: the views, the
        // upcoming track and the saved queue follow.
        virtual void queueEntriesMarkedMissing() = 0;

    protected:
        ~Host() = default;
    };

    // The places saved on disk beside the library that name files.
    struct SavedPlaces {
        FavoriteTrackIDsPersistence& favorites;
        PlaybackStatePersistence& playbackState;
    };

    // Reads the journal at `journalPath` (empty: kept in memory only; see
    // FileMoveJournal) and has the library and the favourites follow the
    // moves written down after they were saved, before anything reads the
    // records. Everything given must outlive this.
    FileMoves(Host& host, PlaybackQueue& queue, MusicLibraryStore& library, VeskPreferences& preferences,
        SavedPlaces places, VeskOperationSlot& relinkSlot, const QString& journalPath,
        FileMoveJournal::OrganizerRunMoves organizerRunMoves = {});

    TrackRelinking& relinking() { return m_relinking; }
    const TrackRelinking& relinking() const { return m_relinking; }

    // TrackRelinking::relinkMovedFiles, then writes the saved queue at once
    // (durably, on this thread) and saves the library at once: `saved` runs
    // on the main thread once the library's save has ended, told whether
    // both reached the disk (the saved queue cannot while a restore is
    // pending or a temporary session stands in for the queue: the moves
    // must then be followed again at the next start). The favourites are
    // written at once too, so that every place holds the moves once `saved`
    // says so.
    qint64 relinkMovedFilesAndSave(const QList<QPair<QString, QString>>& moves, std::function<void(bool saved)> saved,
        const QString& organizerManifest = {});
    // The same for a move worked out on another thread (see
    // TrackRelinking::prepareMovedFiles).
    qint64 relinkPreparedMovedFilesAndSave(TrackRelinking::PreparedMove& prepared, std::function<void(bool saved)> saved);
    // Files the organizer's undo removed (copies of files still at their
    // sources): their library records and queue entries (in the queues a
    // session holds aside too) go, as before the run that made them, but
    // for those the user has touched since (plays, a rating, an edit, a
    // favourite mark, a playlist place, Up Next, the current entry), which
    // stay, marked missing (FileMovesRemovedCopies.cpp).
    void forgetRemovedCopies(const QStringList& paths);

    // After a move: the saved places on disk that do not hold it yet are
    // saved soon, as they would be after a change of their own.
    void saveFileMovesSoon();

private:
    void saveFollowedMoves(std::function<void(bool saved)> saved);
    // At a start: the library and the favourites follow the moves written
    // down after they were saved; what every saved place holds goes from
    // the journal.
    void followWrittenFileMoves(qint64 libraryMovesOnDisk);
    // The last move every saved place holds on disk (the library file, the
    // saved queue and position, the favourites); a place with nothing saved
    // holds nothing to follow.
    qint64 fileMovesHeldOnDisk() const;
    // The moves every saved place holds go from the journal, in this run.
    void forgetFileMovesHeldOnDisk();
    // Every place saves now (the journal would pass its limits otherwise);
    // answers what all of them hold on disk then.
    qint64 saveEveryPlaceNow();

    Host& m_host;
    PlaybackQueue& m_queue;
    MusicLibraryStore& m_library;
    VeskPreferences& m_preferences;
    SavedPlaces m_places;
    // Every move of files, written down before anything follows it.
    FileMoveJournal m_journal;
    TrackRelinking m_relinking;
};

} // namespace vesk
