#include "PlayerEngine.h"

#include "platform/dbus/VeskMprisService.h"
#include "platform/media/VeskMediaPlayer.h"
#include "platform/media/VeskPlayerItem.h"

#include <QPointer>

#include <cmath>

namespace vesk {

// The loop's end is given to the item as its end, so the item stops on the
// sample at B and the engine jumps back to A from the end report. The
// once-a-second check stays for positions past B that the item's end cannot
// catch: a B set while audio beyond it was already queued, or a user seek
// past B.

void PlayerEngine::setABLoop(std::optional<double> start, std::optional<double> end)
{
    m_abLoopStart = start && std::isfinite(*start) && *start >= 0 ? start : std::nullopt;
    m_abLoopEnd = m_abLoopStart && end && std::isfinite(*end) && *end >= 0 && *end > *m_abLoopStart
        ? end
        : std::nullopt;
    m_isPerformingABLoopSeek = false;
    // Once the output holds the item's end and what follows it, markers set
    // now come too late for this run of the track: what follows is heard,
    // and a fresh start of the track removes them.
    if (m_item && m_player->currentItem() == m_item.get() && m_player->hasRenderedCurrentItemEnd())
        return;
    applyItemEndTime();
    offerPreparedItemToPlayer();
}

bool PlayerEngine::abLoopActive() const
{
    return m_abLoopStart && m_abLoopEnd && *m_abLoopStart < *m_abLoopEnd;
}

bool PlayerEngine::abLoopConditionHolds(double seconds) const
{
    return abLoopActive() && seconds >= *m_abLoopEnd && !m_isPerformingABLoopSeek;
}

void PlayerEngine::applyItemEndTime()
{
    if (!m_item || !m_currentTrack)
        return;
    std::optional<double> end = m_currentTrack->segmentEnd;
    if (abLoopActive() && (!end || *m_abLoopEnd < *end))
        end = m_abLoopEnd;
    const double wanted = end.value_or(-1);
    // A later end (a loop cleared) reads on past the old one by itself.
    if (m_item->endTime() != wanted)
        m_item->setEndTime(wanted);
}

void PlayerEngine::startABLoopJump(double duration)
{
    m_isPerformingABLoopSeek = true;
    const QUuid generation = m_playbackGeneration;
    VeskPlayerItem* item = m_player->currentItem();
    if (!item || item != m_item.get()) {
        m_isPerformingABLoopSeek = false;
        return;
    }
    const double start = *m_abLoopStart;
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
    });
}

} // namespace vesk
