#include "PlayerEngine.h"

#include "platform/dbus/VeskMprisService.h"
#include "platform/media/VeskMediaPlayer.h"
#include "platform/media/VeskPlayerItem.h"

#include <algorithm>
#include <cmath>

namespace vesk {

// What is heard is the player's volume (the user's) times the level of the
// item whose frames are heard (ReplayGain × the track's factor), at most
// full scale. The level is the item's own: the output renders a fifth of a
// second ahead and joins items within a buffer, so a level set on the player
// when the engine learns of a change would be heard on the wrong frames.

namespace {

float clampedUnit(float value)
{
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

} // namespace

float PlayerEngine::composedVolume() const
{
    return clampedUnit(m_baseVolume * m_replayGainMultiplier * m_trackVolumeMultiplier);
}

float PlayerEngine::replayGainFactorOf(const VeskPlayerItem& item) const
{
    if (!m_replayGainEnabled || item.status() != VeskPlayerItem::Status::ReadyToPlay)
        return 1.0f;
    return replayGainFactor(item.metadata()).value_or(1.0f);
}

void PlayerEngine::setItemLevel(VeskPlayerItem& item, float trackVolume) const
{
    item.setGain(replayGainFactorOf(item) * trackVolume);
}

void PlayerEngine::applyComposedVolume()
{
    m_player->setVolume(clampedUnit(m_baseVolume));
    // The current track's file, and the same file opened for an A-B loop's
    // next lap, share the current track's level.
    for (VeskPlayerItem* item : {m_item.get(), m_loopItem.get()}) {
        if (item)
            item->setGain(m_replayGainMultiplier * m_trackVolumeMultiplier);
    }
    Q_EMIT playerVolumeApplied(composedVolume());
}

void PlayerEngine::setVolume(float volume)
{
    m_baseVolume = clampedUnit(volume);
    cancelVolumeRamp();
    applyComposedVolume();
    if (m_mpris)
        m_mpris->setVolume(m_baseVolume);
}

void PlayerEngine::setReplayGainEnabled(bool enabled)
{
    m_replayGainEnabled = enabled;
    refreshReplayGain();
    // Tracks opened to follow carry their level from their first frame too.
    if (m_preparedItem)
        setItemLevel(*m_preparedItem, m_preparedTrackVolume);
    if (m_keptUpcoming)
        setItemLevel(*m_keptUpcoming->item, m_keptUpcoming->trackVolume);
}

void PlayerEngine::setSoftTransitionsEnabled(bool enabled)
{
    m_softTransitionsEnabled = enabled;
    if (!enabled) {
        cancelVolumeRamp();
        applyComposedVolume();
    }
}

void PlayerEngine::refreshReplayGain()
{
    // The factor comes from the tags the item read as it opened its file, so
    // it is in place before the item's first frame is rendered: an item not
    // open yet has it set as it becomes ready (see play), before the player
    // is told.
    VeskPlayerItem* item = m_item.get();
    if (!m_replayGainEnabled)
        m_replayGainMultiplier = 1.0f;
    else if (item && item->status() == VeskPlayerItem::Status::ReadyToPlay)
        m_replayGainMultiplier = replayGainFactorOf(*item);
    applyComposedVolume();
}

void PlayerEngine::cancelVolumeRamp()
{
    m_player->endFade();
}

void PlayerEngine::rampVolume(double durationSeconds)
{
    // Timed by the frames the output plays, not by this thread: the output
    // holds a fifth of a second ahead, and a step set here would be heard
    // that much later, the first one for that long.
    const double stepSeconds = std::isnan(durationSeconds)
        ? kMinimumRampStepSeconds
        : std::max(durationSeconds / kVolumeRampSteps, kMinimumRampStepSeconds);
    m_player->fadeIn(kVolumeRampSteps, stepSeconds);
}

} // namespace vesk
