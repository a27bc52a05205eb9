#pragma once

#include "state/queue/PlaybackQueue.h"
#include "state/queue/ShuffleCycle.h"
#include "state/queue/ShuffleRandom.h"
#include "state/queue/UpNextQueue.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace vesk {

// Which queue entry plays next and which one Previous goes back to: Up Next
// first, then the shuffle cycle while shuffle is on or the queue's own order,
// and back through the shuffle history. It owns Up Next and the shuffle cycle
// and reads the queue it is given; the shuffle setting is its host's, and so
// is playing the entry it chooses. Main thread only.
class QueueNavigation : public QObject {
    Q_OBJECT

public:
    // Previous restarts the current track instead once it has played longer.
    static constexpr double kRestartThresholdSeconds = 3.0;

    // What the navigation reads and calls in its owner.
    class Host {
    public:
        virtual bool shuffleMode() const = 0;
        // Up Next or the marks shown in the queue changed (not its entries).
        virtual void tracksDidChange(bool contentChanged, bool availabilityChanged) = 0;
        // What plays after the current track may have changed.
        virtual void refreshUpcomingTrackPreparation() = 0;

    protected:
        ~Host() = default;
    };

    QueueNavigation(Host& host, const PlaybackQueue& queue,
        ShuffleRandomSource random = systemShuffleRandomSource(), QObject* parent = nullptr);

    const UpNextQueue& upNext() const { return m_upNext; }
    const ShuffleCycle& shuffleCycle() const { return m_shuffle; }

    // ---- Choosing ----
    // The entry Next plays: the first playable Up Next entry (consumed), else
    // nextTrackIndex(wrap).
    std::optional<qsizetype> nextToPlay(bool wrap);
    // The next entry in shuffle or queue order; a shuffle draw is consumed.
    std::optional<qsizetype> nextTrackIndex(bool wrap);
    std::optional<qsizetype> previousTrackIndex(bool wrap) const { return m_queue.previousIndex(wrap); }
    // The entry nextToPlay would answer now, consuming nothing: the gapless
    // look-ahead.
    std::optional<qsizetype> upcomingIndex(bool wrap);
    // While shuffle is on: drops the current entry from the history and
    // answers the one before it when it can still play; none otherwise.
    std::optional<qsizetype> stepBackInShuffleHistory();

    // ---- Shuffle cycle ----
    void resetShuffleQueue();
    void restoreShuffleState(const std::optional<QStringList>& savedQueueIDs,
        const std::optional<QStringList>& savedHistoryIDs);
    // A track started at `index` (shuffle on only).
    void recordShuffleSelection(qsizetype index, bool appendToHistory);

    // ---- Up Next ----
    std::optional<qsizetype> dequeueUpNextIndex();
    void compactUpNext(bool force);
    void addToUpNext(qsizetype index);
    void removeFromUpNext(qsizetype index);
    // Empties Up Next, played and pending entries alike; with nothing in it
    // nothing changes.
    void clearUpNext();
    // Drops the entries of tracks taken out of the queue.
    void dropFromUpNext(const QSet<QString>& ids);
    // Empties Up Next along with the queue.
    void emptyUpNext();
    // Entries follow tracks whose ids changed (old -> new).
    void mapUpNextIDs(const QHash<QString, QString>& idChanges);

Q_SIGNALS:
    void upNextTrackIDsChanged();

private:
    // Maps Up Next's pending ids to the queue indexes that would play them.
    UpNextQueue::PlayableIndex playableIndexes(const QHash<QString, qsizetype>& indexes) const;
    // The next entry in shuffle or queue order, consuming nothing.
    std::optional<qsizetype> upcomingTrackIndex(bool wrap);
    void upNextEdited();

    Host& m_host;
    const PlaybackQueue& m_queue;
    UpNextQueue m_upNext;
    ShuffleCycle m_shuffle;
};

} // namespace vesk
