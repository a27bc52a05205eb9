#pragma once

#include "state/queue/MissingTrackRelink.h"
#include "state/sessions/PreviewQueueSnapshot.h"

#include "core/Track.h"
#include "core/TrackMetadata.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace vesk {

class MusicLibraryStore;
class PlaybackQueue;
class VeskOperationSlot;

// Points queued tracks and their library records at the files they now
// are: missing tracks at files of the same name under a folder the user
// chose (searched in the background, in the slot it is given), and the files
// the library organizer moved at their new paths. Main thread only.
class TrackRelinking : public QObject {
public:
    inline static const QString kRelinkInvalidFolderMessage =
        QStringLiteral("The selected relink location is not a valid local folder.");
    inline static const QString kRelinkNothingMissingMessage = QStringLiteral("There are no missing tracks to relink.");
    inline static const QString kRelinkNoMatchMessage =
        QStringLiteral("No matching audio files were found in the selected folder.");
    inline static const QString kRelinkUnsafeMessage = QStringLiteral("No missing tracks could be safely relinked.");

    // What relinking reads and calls in its owner.
    class Host {
    public:
        virtual void setErrorMessage(const std::optional<QString>& message) = 0;
        virtual void setScanning(bool scanning, const QString& status) = 0;
        // Ends the scanning a relinking started; waiting opens go on.
        virtual void finishScanningOperation() = 0;
        // Queued tracks now name other files (old id -> new id; their entries
        // for the title cache): favourites, Up Next and the views follow, the
        // relinked current track is loaded again where it was, and the queue
        // is saved.
        virtual void followRelinkedTracks(const QHash<QString, QString>& idChanges,
            const QList<TrackMetadata>& titleEntries, const std::optional<Track>& relinkedCurrent) = 0;
        // Takes queue entries out, as the user would; none is the current one.
        virtual void removeQueueTracks(const QSet<qsizetype>& offsets) = 0;
        // The queues a temporary session holds aside (none outside one):
        // their tracks follow moved files where they stand, so that the
        // queue that comes back names the files where they are.
        virtual QList<PreviewQueueSnapshot*> setAsideQueues() = 0;

    protected:
        ~Host() = default;
    };

    TrackRelinking(Host& host, PlaybackQueue& queue, MusicLibraryStore& library, VeskOperationSlot& relinkSlot);

    // Searches `folder` in the background for the files of the missing
    // queued tracks, by name, and points the tracks at what it finds. A file
    // whose record holds nothing of the user's (the blank record a move
    // unseen by the watcher left) is taken too: the missing track's record
    // takes its path, and the blank record and its queue entry go.
    void relinkMissingFiles(const QUrl& folder);

    // Points the queued tracks (those of a queue set aside included) and
    // library records of each moved file (old path, new path; CUE segments
    // included) at its new path. A record whose new id another library
    // record already holds keeps its old path and is counted, and so does a
    // queued track of it; a queued track whose old id no record holds
    // follows its file to the record there (the library followed it first).
    // Returns that count.
    qint64 relinkMovedFiles(const QList<QPair<QString, QString>>& moves);

private:
    std::optional<MissingTrackRelinkRequest> makeRelinkRequest(qsizetype index) const;
    QList<MissingTrackRelinkRequest> missingTrackRelinkRequests() const;
    void applyRelinkedTracks(const QList<RelinkedTrack>& results, qsizetype unmatchedForTaken, const QUuid& operationID);
    // The paths whose library records hold nothing of the user's: never
    // played, rated or made a favourite, no field but those that noting the
    // file set, in no playlist; and no queue entry of them is the current one.
    QSet<QString> pathsGivingWay() const;

    Host& m_host;
    PlaybackQueue& m_queue;
    MusicLibraryStore& m_library;
    VeskOperationSlot& m_relinkSlot;
};

} // namespace vesk
