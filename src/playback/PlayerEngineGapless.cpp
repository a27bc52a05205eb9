#include "PlayerEngine.h"

#include "playback/tap/VeskAudioMeterTap.h"

#include "platform/media/VeskMediaPlayer.h"
#include "platform/media/VeskPlayerItem.h"

#include "core/VeskTaskRunner.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vesk {

// The prepared "asset" is a player item opened ahead of time, from its own
// start (a CUE segment's) to its end. Once it is ready it becomes the
// player's next item, so it follows the current one without a gap.

void PlayerEngine::clearUpcomingPreparation(bool keepingWhatFollows)
{
    if (!keepingWhatFollows)
        dropKeptUpcoming();
    m_upcomingAssetTask.cancel();
    m_preparedFileCheckTask.cancel();
    m_upcomingAssetGeneration = QUuid::createUuid();
    m_preparedUpcomingTrackID.reset();
    m_preparedUpcomingTrack.reset();
    m_preparedItemPlayable = false;
    m_preparedTap.reset();
    if (m_preparedItem) {
        disconnect(m_preparedItem.get(), nullptr, this, nullptr);
        if (m_player->nextItem() == m_preparedItem.get())
            m_player->setNextItem(nullptr);
        m_preparedItem.reset();
    }
}

void PlayerEngine::prepareUpcomingTrack(const std::optional<Track>& track, float trackVolume)
{
    trackVolume = std::isfinite(trackVolume) ? std::clamp(trackVolume, 0.0f, kTrackVolumeMax) : 1.0f;
    if (m_changeWhatFollowsOnlyInTime && keepWhatFollowsTheEnd(track))
        return;
    if (!track || !track->isAvailable) {
        clearUpcomingPreparation();
        return;
    }
    const bool preparing = m_upcomingAssetTask.isRunning() || (m_preparedItem && !m_preparedItemPlayable);
    if (m_preparedUpcomingTrackID == track->id && (m_preparedItemPlayable || preparing)) {
        m_preparedTrackVolume = trackVolume;
        if (m_preparedItem)
            setItemLevel(*m_preparedItem, trackVolume);
        return;
    }
    clearUpcomingPreparation(true);
    m_preparedUpcomingTrackID = track->id;
    m_preparedUpcomingTrack = *track;
    m_preparedTrackVolume = trackVolume;
    const QUuid generation = QUuid::createUuid();
    m_upcomingAssetGeneration = generation;

    std::shared_ptr<VeskPlayerFileProbe> probe = m_upcomingFileProbe;
    const QUrl url = track->url;
    runInBackground(this, m_upcomingAssetTask,
        [probe, url](std::stop_token stopToken) { return probe->isRegularFile(url, stopToken); },
        [this, generation](bool isRegularFile) {
            if (m_upcomingAssetGeneration != generation || !m_preparedUpcomingTrack)
                return;
            if (!isRegularFile) {
                m_preparedUpcomingTrackID.reset();
                m_preparedUpcomingTrack.reset();
                return;
            }
            // Opening runs on the item's own decoder thread; its status
            // says whether the file is playable.
            m_preparedItem = std::make_unique<VeskPlayerItem>(m_preparedUpcomingTrack->url);
            if (m_preparedUpcomingTrack->segmentStart.value_or(0) > 0)
                m_preparedItem->setStartTime(*m_preparedUpcomingTrack->segmentStart);
            if (m_preparedUpcomingTrack->segmentEnd)
                m_preparedItem->setEndTime(*m_preparedUpcomingTrack->segmentEnd);
            VeskPlayerItem* item = m_preparedItem.get();
            setItemLevel(*item, m_preparedTrackVolume);
            connect(item, &VeskPlayerItem::statusChanged, this,
                [this, generation, item] { preparedItemReady(generation, item); });
        });
}

void PlayerEngine::recheckPreparedFile()
{
    // An open item reads its file to the end even once the file is deleted,
    // but the owner finds the track missing when it moves on to it: a file
    // gone from its path since it was prepared does not follow the current
    // track, where that can still be heard so. Looked at with each periodic
    // report, so a deletion well ahead of the join is caught before the
    // output holds any of it.
    if (!m_preparedItem || !m_preparedItemPlayable || !m_preparedUpcomingTrack
        || !m_preparedUpcomingTrack->url.isLocalFile() || m_preparedFileCheckTask.isRunning())
        return;
    const QUuid generation = m_upcomingAssetGeneration;
    std::shared_ptr<VeskPlayerFileProbe> probe = m_upcomingFileProbe;
    const QUrl url = m_preparedUpcomingTrack->url;
    runInBackground(this, m_preparedFileCheckTask,
        [probe, url](std::stop_token stopToken) { return probe->isRegularFile(url, stopToken); },
        [this, generation](bool isRegularFile) {
            if (!isRegularFile && m_upcomingAssetGeneration == generation)
                dropGonePreparedFile();
        });
}

void PlayerEngine::dropGonePreparedFile()
{
    const bool begun = m_preparedItem && m_preparedItemPlayable && m_preparedUpcomingTrack
        && m_player->nextItem() == m_preparedItem.get() && holdsCurrentTrackEnd();
    if (!begun) {
        clearUpcomingPreparation(true);
        return;
    }
    // The output has begun the item after the current one's end already. Cut
    // at its next buffer, the start of a track would be heard and then
    // stop, where the output cannot give up what it holds of it (one that
    // converts the rate never can, and none can once the end is about to be
    // heard). So it is let go of only once the output has given that up;
    // otherwise it plays on whole after the end, its file open, and is what
    // followed there (followingTrackID).
    dropKeptUpcoming();
    disconnect(m_preparedItem.get(), nullptr, this, nullptr);
    m_keptUpcoming = KeptUpcoming{*m_preparedUpcomingTrack, std::move(m_preparedItem), std::exchange(m_preparedTap, nullptr),
        m_preparedTrackVolume};
    m_preparedItemPlayable = false;
    clearUpcomingPreparation(true);
    m_player->setNextItemInTime(nullptr);
    // Nothing of it had been handed on yet: let go of at once.
    if (m_player->nextItem() != m_keptUpcoming->item.get())
        dropKeptUpcoming();
}

void PlayerEngine::scheduleLastPreparedFileCheck(double seconds)
{
    // The last report before the join can come up to a second ahead of it.
    // The file is looked at once more a tenth of a second before the join:
    // one gone by then is still dropped in time, as what the output holds of
    // it after the current item's end is taken back.
    constexpr double kLeadSeconds = 0.1;
    VeskPlayerItem* item = m_player->currentItem();
    if (!item || item != m_item.get() || !m_preparedItem || !m_preparedUpcomingTrack
        || !m_preparedUpcomingTrack->url.isLocalFile() || !m_shouldPlayWhenReady)
        return;
    const double end = item->endTime() >= 0 ? item->endTime() : itemDurationOrZero();
    const double remaining = end - seconds;
    if (remaining <= 0 || remaining > 2 * kTimeObserverIntervalSeconds)
        return;
    m_lastPreparedFileCheck.start(int(std::lround(std::max(0.0, remaining - kLeadSeconds) * 1000)));
}

void PlayerEngine::preparedItemReady(QUuid generation, VeskPlayerItem* item)
{
    if (m_upcomingAssetGeneration != generation || item != m_preparedItem.get())
        return;
    disconnect(item, &VeskPlayerItem::statusChanged, this, nullptr);
    if (item->status() != VeskPlayerItem::Status::ReadyToPlay) {
        m_preparedItem.reset();
        m_preparedUpcomingTrackID.reset();
        m_preparedUpcomingTrack.reset();
        return;
    }
    m_preparedItemPlayable = true;
    // Its level from its tags, before the player has any of its frames.
    setItemLevel(*item, m_preparedTrackVolume);
    // Its tap is attached now, so the hand-over keeps the DSP settings.
    m_preparedTap = makeConfiguredTap();
    item->setAudioTap(m_preparedTap);
    offerPreparedItemToPlayer();
}

bool PlayerEngine::keepWhatFollowsTheEnd(const std::optional<Track>& track)
{
    const std::optional<QString> id = track && track->isAvailable ? std::optional<QString>(track->id) : std::nullopt;
    // The frames after the end can no longer be given up in time, or the
    // end has been heard already: what the output has begun there stays.
    const bool tooLate = !holdsCurrentTrackEnd() || m_player->isTooLateToSeekBeforeEnd();
    // Given way already: what it had begun is taken back.
    if (m_keptUpcoming && m_player->nextItem() != m_keptUpcoming->item.get()
        && m_player->currentItem() != m_keptUpcoming->item.get())
        dropKeptUpcoming();
    if (m_keptUpcoming) {
        if (id == m_keptUpcoming->track.id) {
            // Back to what follows already: what was being prepared in its
            // place goes, and it is the prepared item again.
            clearUpcomingPreparation(true);
            m_preparedUpcomingTrack = m_keptUpcoming->track;
            m_preparedUpcomingTrackID = m_keptUpcoming->track.id;
            m_preparedItem = std::move(m_keptUpcoming->item);
            m_preparedTap = std::move(m_keptUpcoming->tap);
            m_preparedTrackVolume = m_keptUpcoming->trackVolume;
            m_preparedItemPlayable = true;
            m_keptUpcoming.reset();
            return true;
        }
        if (tooLate)
            return true;
        if (!id) {
            clearUpcomingPreparation();
            return true;
        }
        // Prepared in place of the one being prepared; the kept item stays
        // until it is ready.
        return false;
    }
    const bool begun = m_preparedItem && m_preparedItemPlayable && m_player->nextItem() == m_preparedItem.get()
        && holdsCurrentTrackEnd();
    if (!begun || id == m_preparedUpcomingTrackID)
        return false;
    if (tooLate)
        return true;
    // In time, the prepared item is kept following the end until what is to
    // follow instead can be heard there: a track to follow is opened first,
    // so that the end is never heard with silence after it where that track
    // cannot be ready in time; nothing to follow holds only once the output
    // has given up what it began of the prepared item, which an output that
    // cannot take frames back plays on whole.
    disconnect(m_preparedItem.get(), nullptr, this, nullptr);
    m_keptUpcoming = KeptUpcoming{*m_preparedUpcomingTrack, std::move(m_preparedItem), std::exchange(m_preparedTap, nullptr),
        m_preparedTrackVolume};
    m_preparedItemPlayable = false;
    m_preparedUpcomingTrackID.reset();
    m_preparedUpcomingTrack.reset();
    if (id)
        return false;
    clearUpcomingPreparation(true);
    m_player->setNextItemInTime(nullptr);
    return true;
}

void PlayerEngine::dropKeptUpcoming()
{
    if (!m_keptUpcoming)
        return;
    VeskPlayerItem* item = m_keptUpcoming->item.get();
    disconnect(item, nullptr, this, nullptr);
    if (m_player->nextItem() == item)
        m_player->setNextItem(nullptr);
    m_keptUpcoming.reset();
}

void PlayerEngine::offerPreparedItemToPlayer()
{
    VeskPlayerItem* item = m_preparedItem.get();
    if (!item || !m_preparedItemPlayable || !m_preparedUpcomingTrack)
        return;
    // While an A-B loop runs, or the item is to go on past an end it no
    // longer has, the current item's end is not the place to move on. With rate matching, a file of another rate has
    // the output reopened at its own rate when it is played, so it cannot
    // follow without a gap.
    const bool wanted = !abLoopActive() && !m_goOnFromEnd && m_item && m_player->currentItem() == m_item.get()
        && (!m_outputPolicy.matchSampleRate || item->sourceSampleRate() == m_item->sourceSampleRate());
    if (m_keptUpcoming && m_player->nextItem() == m_keptUpcoming->item.get()) {
        // What the output has begun after the current item's end gives way
        // only where this one can be heard right after the last frame in its
        // place; the kept item goes with the rest of the preparation.
        if (wanted && holdsCurrentTrackEnd())
            m_player->setNextItemInTime(item);
        return;
    }
    if (wanted)
        m_player->setNextItem(item);
    else if (m_player->nextItem() == item)
        m_player->setNextItem(nullptr);
}

std::optional<QString> PlayerEngine::followingTrackID() const
{
    if (m_keptUpcoming && m_player->currentItem() == m_keptUpcoming->item.get())
        return m_keptUpcoming->track.id;
    if (!m_preparedItem || !m_preparedItemPlayable || m_player->currentItem() != m_preparedItem.get())
        return std::nullopt;
    return m_preparedUpcomingTrackID;
}

bool PlayerEngine::holdsCurrentTrackEnd() const
{
    return m_item && m_player->currentItem() == m_item.get() && m_player->hasRenderedCurrentItemEnd();
}

void PlayerEngine::reportEndIfHeard()
{
    m_player->reportEndIfHeard();
}

std::unique_ptr<VeskPlayerItem> PlayerEngine::takePreparedItem(const Track& track)
{
    // Only where it followed the end: one that gave way had what it began
    // taken back, and opens afresh.
    if (m_keptUpcoming && m_keptUpcoming->track.id == track.id
        && m_player->currentItem() == m_keptUpcoming->item.get()) {
        // The tap goes with it, as a prepared item's does.
        disconnect(m_keptUpcoming->item.get(), nullptr, this, nullptr);
        m_preparedTap = std::move(m_keptUpcoming->tap);
        std::unique_ptr<VeskPlayerItem> item = std::move(m_keptUpcoming->item);
        m_keptUpcoming.reset();
        return item;
    }
    if (!m_preparedItem || !m_preparedItemPlayable || m_preparedUpcomingTrackID != track.id)
        return nullptr;
    disconnect(m_preparedItem.get(), nullptr, this, nullptr);
    m_preparedItemPlayable = false;
    return std::move(m_preparedItem);
}

} // namespace vesk
