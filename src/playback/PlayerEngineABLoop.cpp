#include "PlayerEngine.h"

#include "playback/tap/VeskAudioMeterTap.h"

#include "platform/dbus/VeskMprisService.h"
#include "platform/media/VeskMediaPlayer.h"
#include "platform/media/VeskPlayerItem.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk {

// The loop's end is given to the item as its end, so the item stops on the
// sample at B. The same file, opened from A to B, waits as the player's next
// item, so the output goes on from A's sample as at a gapless join, with no
// stop of the device; once it has followed, it is the current item and the
// next lap is prepared the same way. That item is opened as soon as A is set,
// so that it is ready when B is: B is set where the music is heard, while the
// output holds what follows, and the player cuts the item there. Without it
// (the file is not local, or it is not open yet) the engine jumps back to A
// from the end report by a seek. The once-a-second check stays for positions
// past B that the item's end cannot catch. A seek the user asks for to B or
// past it is heard: the track leaves the loop there and plays on to its end,
// the markers staying for a seek back before B.

void PlayerEngine::setABLoop(std::optional<double> start, std::optional<double> end)
{
    m_abLoopStart = start && std::isfinite(*start) && *start >= 0 ? start : std::nullopt;
    m_abLoopEnd = m_abLoopStart && end && std::isfinite(*end) && *end >= 0 && *end > *m_abLoopStart
        ? end
        : std::nullopt;
    m_isPerformingABLoopSeek = false;
    // New markers are set where the music is heard: the loop is in force.
    m_pastABLoopEnd = false;
    // Once the output holds the item's end and what follows it (the next
    // lap, or the track's start again), markers set now come too late for
    // this run: what follows is heard, a lap that follows takes them up, and
    // a fresh start of the track removes them. So, for the few milliseconds
    // it takes, do markers set while the output cuts the item at B.
    if (m_item && m_player->currentItem() == m_item.get()
        && (m_player->hasRenderedCurrentItemEnd() || m_player->isTakingBack())) {
        // With nothing to follow that end, an end at a B now gone (or moved
        // later) is not where the track ends: it goes on from there.
        const double old = m_item->endTime();
        const double wanted = wantedItemEnd();
        if (!m_player->nextItem() && old >= 0 && (wanted < 0 || wanted > old))
            m_goOnFromEnd = old;
        return;
    }
    // A lap item from the same A is kept, with its end moved: it has its
    // first frames decoded already.
    if (m_loopItem && m_abLoopStart && m_loopItem->startTime() == *m_abLoopStart) {
        if (m_player->nextItem() == m_loopItem.get())
            m_player->setNextItem(nullptr);
        m_loopItem->setEndTime(m_abLoopEnd.value_or(-1));
    } else {
        clearLoopItem();
    }
    offerPreparedItemToPlayer();
    prepareLoopItem();
    offerLoopItemToPlayer();
    // Last: a cut of what the output holds beyond B hands on at once to
    // what is next by now.
    applyItemEndTime();
}

bool PlayerEngine::abLoopActive() const
{
    return m_abLoopStart && m_abLoopEnd && *m_abLoopStart < *m_abLoopEnd && !m_pastABLoopEnd;
}

bool PlayerEngine::followUserSeek(double target)
{
    const bool past = m_abLoopStart && m_abLoopEnd && target >= *m_abLoopEnd;
    if (past == m_pastABLoopEnd)
        return false;
    m_pastABLoopEnd = past;
    // The item's end is set before the seek, so that the position asked for
    // is read up to the end in force from there: the track's own past B, B
    // before it. An end held to go on from is the seek's to decide now.
    m_goOnFromEnd.reset();
    if (m_item && m_player->currentItem() == m_item.get())
        m_item->setEndTime(wantedItemEnd());
    return true;
}

void PlayerEngine::offerWhatFollowsTheItem()
{
    // Past B the next track follows the item's end, as without a loop (the
    // lap waits for the loop to be in force again); before B the next lap
    // does.
    if (!abLoopActive() && m_loopItem && m_player->nextItem() == m_loopItem.get())
        m_player->setNextItem(nullptr);
    offerPreparedItemToPlayer();
    prepareLoopItem();
    offerLoopItemToPlayer();
}

bool PlayerEngine::endsAtLoopEnd() const
{
    return abLoopActive() && m_item && m_item->endTime() >= 0 && m_item->endTime() == *m_abLoopEnd;
}

bool PlayerEngine::abLoopConditionHolds(double seconds) const
{
    return abLoopActive() && seconds >= *m_abLoopEnd && !m_isPerformingABLoopSeek;
}

double PlayerEngine::wantedItemEnd() const
{
    std::optional<double> end = m_currentTrack ? m_currentTrack->segmentEnd : std::nullopt;
    if (abLoopActive() && (!end || *m_abLoopEnd < *end))
        end = m_abLoopEnd;
    return end.value_or(-1);
}

void PlayerEngine::applyItemEndTime()
{
    if (!m_item || !m_currentTrack)
        return;
    const double wanted = wantedItemEnd();
    const double old = m_item->endTime();
    if (old == wanted)
        return;
    if (m_player->currentItem() != m_item.get()) {
        m_item->setEndTime(wanted);
        return;
    }
    // A later end reads on past the old one by itself, unless the output
    // holds the old end already (a short lap, a loop cleared in its last
    // moments): the item then goes on from there once that end is heard.
    // An earlier end again before that is where the item ends.
    if (old >= 0 && (wanted < 0 || wanted > old) && m_player->hasRenderedCurrentItemEnd())
        m_goOnFromEnd = old;
    else if (m_goOnFromEnd && wanted >= 0 && wanted <= *m_goOnFromEnd)
        m_goOnFromEnd.reset();
    m_player->setCurrentItemEndTime(wanted);
}

void PlayerEngine::startABLoopJump(double duration)
{
    jumpWithinItem(*m_abLoopStart, duration);
}

void PlayerEngine::jumpWithinItem(double target, double duration)
{
    m_isPerformingABLoopSeek = true;
    const QUuid generation = m_playbackGeneration;
    VeskPlayerItem* item = m_player->currentItem();
    if (!item || item != m_item.get()) {
        m_isPerformingABLoopSeek = false;
        return;
    }
    const double start = target;
    QPointer<VeskPlayerItem> guard(item);
    seekItem(start, true, [this, guard, generation, start, duration] {
        if (!guard || !isCurrent(generation, guard))
            return;
        m_isPerformingABLoopSeek = false;
        notifyProgress(start, duration);
        if (m_mpris && m_currentTrack)
            m_mpris->notifySeeked(qint64(std::llround(segmentRelativeTimes(start, duration).first * 1e6)));
        if (m_shouldPlayWhenReady)
            m_player->play();
        offerPreparedItemToPlayer();
        offerLoopItemToPlayer();
    });
}

void PlayerEngine::prepareLoopItem()
{
    if (m_loopItem || !m_abLoopStart || !m_item || !m_currentTrack || !m_currentTrack->url.isLocalFile()
        || m_item->status() != VeskPlayerItem::Status::ReadyToPlay || m_player->currentItem() != m_item.get())
        return;
    // A B at or past the true end, or a segment's, is the track's own end.
    const double duration = m_item->durationSeconds();
    constexpr double kNoEnd = std::numeric_limits<double>::infinity();
    const double last = std::min(duration > 0 ? duration : kNoEnd, m_currentTrack->segmentEnd.value_or(kNoEnd));
    if (*m_abLoopStart >= last || (m_abLoopEnd && *m_abLoopEnd >= last))
        return;
    const double end = m_abLoopEnd.value_or(-1);
    const QUuid generation = QUuid::createUuid();
    m_loopItemGeneration = generation;
    m_loopItem = std::make_unique<VeskPlayerItem>(m_item->url());
    m_loopItem->setStartTime(*m_abLoopStart);
    m_loopItem->setEndTime(end);
    // The next lap is the same track, at its level.
    m_loopItem->setGain(m_item->gain());
    VeskPlayerItem* item = m_loopItem.get();
    connect(item, &VeskPlayerItem::statusChanged, this, [this, generation, item] { loopItemReady(generation, item); });
}

void PlayerEngine::loopItemReady(QUuid generation, VeskPlayerItem* item)
{
    if (m_loopItemGeneration != generation || item != m_loopItem.get())
        return;
    disconnect(item, &VeskPlayerItem::statusChanged, this, nullptr);
    if (item->status() != VeskPlayerItem::Status::ReadyToPlay) {
        // The jump falls back to a seek.
        m_loopItem.reset();
        return;
    }
    m_loopTap = makeConfiguredTap();
    item->setAudioTap(m_loopTap);
    offerLoopItemToPlayer();
}

void PlayerEngine::offerLoopItemToPlayer()
{
    // Not while a jump by a seek is under way. Once the output holds the
    // current item's end, only if that end is B and nothing was begun after
    // it: the silence the output wrote there is taken back and the lap
    // follows B at once (a lap shorter than what the output holds ahead is
    // offered only then). Anything else already following (a restart under
    // repeat one, markers set too late for this run) is heard.
    VeskPlayerItem* item = m_loopItem.get();
    if (!item || !m_loopTap || !abLoopActive() || m_isPerformingABLoopSeek || !m_item
        || m_player->currentItem() != m_item.get())
        return;
    if (m_player->hasRenderedCurrentItemEnd()
        && (m_player->nextItem() || m_item->endTime() < 0 || m_item->endTime() != *m_abLoopEnd))
        return;
    m_player->setNextItem(item);
}

void PlayerEngine::clearLoopItem()
{
    m_loopItemGeneration = QUuid::createUuid();
    m_loopTap.reset();
    if (!m_loopItem)
        return;
    disconnect(m_loopItem.get(), nullptr, this, nullptr);
    if (m_player->nextItem() == m_loopItem.get())
        m_player->setNextItem(nullptr);
    m_loopItem.reset();
}

void PlayerEngine::adoptLoopItem()
{
    const QUuid generation = m_playbackGeneration;
    std::unique_ptr<VeskPlayerItem> ended = std::move(m_item);
    disconnect(ended.get(), nullptr, this, nullptr);
    // The ended item's tap goes with it; the loop item's, configured alike,
    // meters from here on.
    releaseTap();
    m_audioMeterTap = std::exchange(m_loopTap, nullptr);
    m_item = std::move(m_loopItem);
    m_loopItemGeneration = QUuid::createUuid();
    VeskPlayerItem* item = m_item.get();
    disconnect(item, nullptr, this, nullptr);
    connect(item, &VeskPlayerItem::statusChanged, this, [this, generation, item] {
        handleItemStatus(generation, item, 0);
    });
    refreshMeterPresentationVisibility();
    updateMeteringState();
    ended.reset();

    // Markers changed while the output already held this lap apply from here.
    const double start = item->startTime();
    const double duration = itemDurationOrZero();
    m_lastNowPlayingElapsedSecond.reset();
    notifyProgress(start, duration);
    if (m_mpris && m_currentTrack)
        m_mpris->notifySeeked(qint64(std::llround(segmentRelativeTimes(start, duration).first * 1e6)));
    applyItemEndTime();
    offerPreparedItemToPlayer();
    prepareLoopItem();
}

} // namespace vesk
