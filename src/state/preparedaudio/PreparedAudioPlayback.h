#pragma once

#include "state/preparedaudio/AudioPreparer.h"

#include "core/Track.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

namespace vesk {

class PlayerEngine;
class VeskOperationSlot;

// Loads the current track into the player, through the prepared-audio cache
// for the formats the player cannot open, and converts the queue's next
// track of those formats ahead of its turn so that it follows without a
// gap. The slots it is given must outlive it. Main thread only.
class PreparedAudioPlayback final : public AudioPreparer::Client {
public:
    // What the loads read and set in their owner.
    class Host {
    public:
        virtual std::optional<Track> currentTrack() const = 0;
        virtual void setErrorMessage(const std::optional<QString>& message) = 0;
        // The published playing flag (cleared while a track converts).
        virtual void setIsPlayingValue(bool playing) = 0;
        // Asks for the next track's preparation again.
        virtual void refreshUpcomingTrackPreparation() = 0;

    protected:
        ~Host() = default;
    };

    // No `preparer`: the cache-backed one.
    PreparedAudioPlayback(Host& host, PlayerEngine& player, std::unique_ptr<AudioPreparer> preparer,
        VeskOperationSlot& preparationSlot, VeskOperationSlot& cleanupSlot, VeskOperationSlot& upcomingSlot);
    ~PreparedAudioPlayback() override;

    // Loads `track` into the player, through preparation for the formats the
    // player cannot open; returns whether it went through preparation.
    bool loadCurrentTrack(const Track& track, bool autoplay, double startSeconds, float volume);
    // Loads `track` again, paused at `startSeconds`: the converted formats
    // through a new preparation (the next track's stands).
    void reloadCurrentTrack(const Track& track, double startSeconds, float volume);
    // Offers `track` to the player as its next track, once converted when
    // the player cannot open it; `volume` is the track's own factor, which
    // its frames carry from the first one.
    void prepareUpcomingTrackAudio(const Track& track, float volume = 1.0f);
    void cancelUpcomingPreparedAudio();
    // Whether the current track is on its way to playing or plays: being
    // converted to play, or loaded into the player, which means to play it.
    // The published playing flag follows only once the player sounds.
    bool meansToPlayCurrentTrack() const;

    // AudioPreparer::Client.
    VeskOperationSlot& preparationSlot() override { return m_preparationSlot; }
    VeskOperationSlot& upcomingPreparationSlot() override { return m_upcomingSlot; }
    std::optional<Track> currentTrack() const override { return m_host.currentTrack(); }
    void handOffPreparedAudio(const QUuid& operationID, const Track& track, const QString& cachePath, bool autoplay,
        double startSeconds, float volume) override;
    void handOffUpcomingPreparedAudio(const QUuid& operationID, const Track& track, const QString& cachePath) override;
    void showPreparationFailure(const QString& message) override { m_host.setErrorMessage(message); }

private:
    // Gapless preparation of a next track of the converted formats: started
    // once per track, its converted file offered to the player when done.
    struct UpcomingPreparedAudio {
        QString trackID;
        QUrl url;
        QString cachePath; // empty until converted (or when it failed)
        float volume = 1.0f;
    };

    Host& m_host;
    PlayerEngine& m_player;
    std::unique_ptr<AudioPreparer> m_preparer;
    VeskOperationSlot& m_preparationSlot;
    VeskOperationSlot& m_cleanupSlot;
    VeskOperationSlot& m_upcomingSlot;
    std::optional<UpcomingPreparedAudio> m_upcoming;
    // Whether the running conversion of the current track plays it once done.
    bool m_preparingToPlay = false;
};

} // namespace vesk
