#pragma once

#include "core/Track.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vesk {

class VeskOperationSlot;

// Converts the files the player cannot open into the prepared-audio cache:
// the current track before it plays, the next one ahead of its turn. One
// conversion or clean-up runs at a time, in the order they were asked for,
// and each result is handed back on the main thread only while its
// operation is still current. Tests put a double of it in its place.
class AudioPreparer {
public:
    // The nine extensions the engine cannot play itself; such files are
    // converted first.
    static const QStringList kPreparedAudioExtensions;

    // Whether `track` is a local file of one of kPreparedAudioExtensions.
    static bool needsPreparation(const Track& track);

    // What a preparation reads and hands its results to, on the main thread.
    // Nothing reaches it once it is gone.
    class Client : public QObject {
    public:
        virtual VeskOperationSlot& preparationSlot() = 0;
        virtual VeskOperationSlot& upcomingPreparationSlot() = 0;
        virtual std::optional<Track> currentTrack() const = 0;
        virtual void handOffPreparedAudio(const QUuid& operationID, const Track& track, const QString& cachePath,
            bool autoplay, double startSeconds, float volume) = 0;
        // A cache path that is empty: the conversion failed.
        virtual void handOffUpcomingPreparedAudio(const QUuid& operationID, const Track& track,
            const QString& cachePath) = 0;
        virtual void showPreparationFailure(const QString& message) = 0;
    };

    virtual ~AudioPreparer() = default;

    // Converts `track` once into the cache, or finds it there, and hands the
    // converted file to `client` with the same autoplay, start (file seconds)
    // and volume. Does nothing once `operationID` is no longer current in
    // the client's preparation slot, nor for a track that is no longer the
    // current one. A failure shows "Could not prepare <file>: <cause>".
    virtual void prepareAudioForPlayback(Client& client, const Track& track, bool autoplay, double startSeconds,
        float volume, const QUuid& operationID);
    // The same conversion for the queue's next track, in the client's
    // upcoming slot; a failure is handed back as an empty path.
    virtual void prepareUpcomingAudio(Client& client, const Track& track, const QUuid& operationID);

    // Cleans the cache after the conversions asked for so far, keeping
    // `keptCachePath`; the clean-up runs in `cleanupSlot`.
    void scheduleCacheCleanup(VeskOperationSlot& cleanupSlot, const QString& keptCachePath);
};

} // namespace vesk
