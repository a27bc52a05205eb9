#pragma once

#include "OpenScanBatch.h"
#include "TrackMetadataCacheStore.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

// The state of one queue scan, shared by the walk and the candidate step,
// and the rules by which matched files become tracks and tracks become
// batches. It lives on the scan's thread for the scan's duration.
class QueueScanState {
public:
    // The scan stops once it has examined this many items.
    static constexpr qint64 kMaxExaminedItems = 750'000;
    static constexpr qsizetype kBatchSize = 1500;
    static constexpr qsizetype kMaxMatchedPaths = 100'000;
    // The collected title entries are cut back to the 25000 most recently
    // used whenever they grow beyond 30000.
    static constexpr qsizetype kMaxNewTitleEntries = 30'000;

    // `titleCache`: the title cache as loaded at the start of the scan.
    // `expectedURLCount`: the number of top-level URLs, to size the matched
    // paths.
    QueueScanState(QSet<QString> alreadyQueuedPaths, bool playFirstTrack, OpenScanBatchHandler handler,
        TrackMetadataCache titleCache, qsizetype expectedURLCount);

    // The task is cancelled or the examined-item limit is reached.
    bool shouldStop() const;
    void countExamined() { ++m_examinedCount; }
    qint64 examinedCount() const { return m_examinedCount; }

    // Marks a playlist or CUE sheet as taken up; false when it was before.
    bool markExpanded(const QString& path);

    // Whether a path or segment id has been matched in this scan.
    bool hasMatched(const QString& key) const { return m_seenPaths.contains(key); }

    // A whole audio file at the standardized `path`: matched once per scan;
    // queued already, it counts as an already-queued hit when it exists;
    // otherwise it becomes a track (titles from the title cache when it has
    // them) and a title entry, and the batch rule runs.
    void addAudioFile(const QString& path, bool exists);
    // A CUE segment track: matched once per scan by its id; queued already,
    // it is a hit when available; otherwise it joins the batch and the batch
    // rule runs. No title entry is kept for a segment.
    void addSegmentTrack(Track track);

    // Sends what is left as the final batch, then merges the collected
    // title entries into the title cache unless the task was cancelled.
    void finish();

    // The collected title entries (for tests of the title rules).
    const TrackMetadataCache& newTitleEntries() const { return m_newTitleEntries; }

private:
    // Registers `key` as matched; false when it was matched before.
    bool match(const QString& key);
    void recordTitleEntry(const Track& track);
    void append(Track track, QString key);
    void applyBatchRule();
    void send(bool isFinal);

    const QSet<QString> m_alreadyQueuedPaths;
    const bool m_playFirstTrack;
    const OpenScanBatchHandler m_handler;
    TrackMetadataCache m_titleCache;

    qint64 m_examinedCount = 0;
    QSet<QString> m_seenPaths;
    QStringList m_matchedPaths;
    QSet<QString> m_alreadyQueuedHits;
    QSet<QString> m_expandedPlaylistPaths;
    QList<Track> m_tracks;
    QStringList m_trackPaths;
    bool m_firstBatchDelivered = false;
    TrackMetadataCache m_newTitleEntries;
};

} // namespace vesk
