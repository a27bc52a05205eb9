#pragma once

#include "core/Track.h"
#include "state/queue/ShuffleRandom.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace vesk {

// The shuffle cycle of the queue: the queue indexes still to play in this
// cycle (consumed from the end: the last element plays next) and the history
// of started indexes, oldest first, which Previous walks back through. No
// index is drawn twice within a cycle; a new cycle moves up to half of its
// most recently played tracks to its end. Unavailable tracks are never drawn.
//
// Both lists hold indexes into the queue, so the owner passes the queue's
// tracks and current index to every operation and must call `reset` after
// every change of the queue's order or length and whenever shuffle is
// switched on or off. What the owner calls when:
//   - shuffle switched, or the queue reordered, shortened or replaced: reset
//   - a track started while shuffle is on: recordSelection (appendToHistory
//     false only for the step back of Previous)
//   - next index while shuffle is on: nextIndex; gapless look-ahead while
//     shuffle is on: upcomingIndex (the queue order is the owner's with
//     shuffle off)
//   - Previous while shuffle is on: stepBackInHistory first
//   - saved playback state restored: restore; saved: savedQueueTrackIDs and
//     savedHistoryTrackIDs
// Main thread only; not a QObject (none of its state is published).
class ShuffleCycle {
public:
    static constexpr qsizetype kMaxHistoryEntries = 100000;

    explicit ShuffleCycle(ShuffleRandomSource random = systemShuffleRandomSource());

    const QList<qsizetype>& queue() const { return m_queue; }
    const QList<qsizetype>& history() const { return m_history; }

    // A fresh cycle around `currentIndex`: the history becomes [current] and
    // the other available tracks are queued in a new order. Without a valid
    // current index every available track is queued and the history stays
    // empty. With shuffle off both lists are left empty.
    void reset(bool shuffleOn, const QList<Track>& tracks, std::optional<qsizetype> currentIndex);

    // A track started at `index` (ignored when out of range): it leaves the
    // cycle, and joins the history unless `appendToHistory` is false or it is
    // already the last entry. The history is then cut to
    // min(number of tracks, kMaxHistoryEntries), dropping the oldest entries.
    void recordSelection(const QList<Track>& tracks, qsizetype index, bool appendToHistory);

    // Takes the next index of the cycle. At the end of a cycle, `wrap` draws
    // a new one that leaves the current index out; without `wrap` the answer
    // is none. A single-entry queue answers its only track when `wrap` is set
    // and it is available, without touching the lists. The answer is not
    // recorded: the owner records it when it plays it.
    std::optional<qsizetype> nextIndex(const QList<Track>& tracks, std::optional<qsizetype> currentIndex,
        bool wrap);

    // The index nextIndex would take now, consuming nothing and drawing no
    // new cycle.
    std::optional<qsizetype> upcomingIndex(const QList<Track>& tracks);

    // Removes the last history entry (the track now playing) when the history
    // holds more than one entry, and answers the entry before it, which may
    // no longer be valid or available: the owner checks before playing it.
    std::optional<qsizetype> stepBackInHistory();

    // Drops indexes that are out of range or whose track is unavailable from
    // both lists, keeping the order of the rest.
    void prune(const QList<Track>& tracks);

    // A new cycle of every available track except `excluding`.
    void refill(const QList<Track>& tracks, std::optional<qsizetype> excluding);

    // The order of a new cycle: `candidates` without repeats, shuffled, with
    // the up to n/2 candidates played most recently according to `history`
    // shuffled among themselves at the end.
    QList<qsizetype> smartShuffledOrder(QList<qsizetype> candidates, const QList<qsizetype>& history) const;

    // Rebuilds both lists from the ids of a saved state (each list oldest
    // first, as savedQueueTrackIDs and savedHistoryTrackIDs write them).
    // Unknown ids are ignored, repeated queue ids kept once, and available
    // tracks that neither list names are queued to play after the restored
    // ones. Without either list this is a reset.
    void restore(bool shuffleOn, const QList<Track>& tracks, std::optional<qsizetype> currentIndex,
        const std::optional<QStringList>& savedQueueIDs, const std::optional<QStringList>& savedHistoryIDs);

    // The ids of the lists for the saved playback state: at most the last
    // kMaxHistoryEntries entries each, in the lists' order; indexes no longer
    // in range are left out.
    QStringList savedQueueTrackIDs(const QList<Track>& tracks) const;
    QStringList savedHistoryTrackIDs(const QList<Track>& tracks) const;

private:
    QList<qsizetype> availableIndexes(const QList<Track>& tracks, std::optional<qsizetype> excluding) const;
    void queueInPlayOrder(const QList<qsizetype>& order);
    void appendToHistory(qsizetype index);

    ShuffleRandomSource m_random;
    QList<qsizetype> m_queue;
    QList<qsizetype> m_history;
};

} // namespace vesk
