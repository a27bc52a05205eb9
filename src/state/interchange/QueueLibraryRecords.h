#pragma once

#include "core/Track.h"
#include "core/TrackMetadata.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace vesk {

struct LibraryTrackRecord;

class MusicLibraryStore;
class PlaybackQueue;

// Keeps queued tracks and their library records in step after the user
// edits one side: a queued track added to a manual playlist, and records
// edited in the library editors renaming their queue entries, feeding the
// title cache and reloading the current track when its volume changed.
// Main thread only.
class QueueLibraryRecords {
public:
    // What it reads and calls in the queue's owner.
    class Host {
    public:
        // The player volume a track with `record` plays at.
        virtual float trackVolume(const std::optional<LibraryTrackRecord>& record) const = 0;
        virtual double progress() const = 0;
        virtual bool isPlaying() const = 0;
        // Queued titles changed: the views, the player's current track, its
        // artwork and the saved queue follow.
        virtual void queueTitlesChanged() = 0;
        virtual void enqueueEditedTrackMetadata(const QList<TrackMetadata>& metadata) = 0;
        // Loads the queue's current track into the player again.
        virtual void loadCurrentTrack(const Track& track, bool autoplay, double startSeconds, float volume) = 0;

    protected:
        ~Host() = default;
    };

    QueueLibraryRecords(Host& host, PlaybackQueue& queue, MusicLibraryStore& library);

    // Adds the track at `index` to a manual playlist of the library.
    void addQueueTrack(qsizetype index, const QUuid& playlistID);
    // Stores records edited in the library editors and brings the queue,
    // the title cache and the player's volume up to date with them.
    void applyEditedLibraryRecords(const QList<LibraryTrackRecord>& records);

private:
    Host& m_host;
    PlaybackQueue& m_queue;
    MusicLibraryStore& m_library;
};

} // namespace vesk
