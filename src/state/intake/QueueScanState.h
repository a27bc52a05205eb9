#pragma once

#include "state/intake/OpenScanBatch.h"
#include "state/saved/TrackMetadataCacheStore.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <future>
#include <optional>
#include <vector>

namespace vesk {

// The state of one queue scan, shared by the walk and the candidate step,
// and the rules by which matched files become tracks and tracks become
// batches. It lives on the scan's thread for the scan's duration.
class QueueScanState {
public:
    // The scan stops once it has examined this many items.
    static constexpr qint64 kMaxExaminedItems = 750'000;
    static constexpr qsizetype kBatchSize = 1500;
    // Fewer tracks than this are not worth another thread.
    static constexpr qsizetype kMinimumTracksPerThread = 256;
    static constexpr qsizetype kMaxMatchedPaths = 100'000;
    // The collected title entries are cut back to the 25000 most recently
    // used whenever they grow beyond 30000.
    static constexpr qsizetype kMaxNewTitleEntries = 30'000;

    // `titleCache`: the title cache as loaded at the start of the scan; the
    // load may still run while the walk begins, it is waited for when the
    // first tracks are built. `expectedURLCount`: the number of top-level
    // URLs, to size the matched paths.
    QueueScanState(QSet<QString> alreadyQueuedPaths, bool playFirstTrack, OpenScanBatchHandler handler,
        std::future<TrackMetadataCache> titleCache, qsizetype expectedURLCount);

    // The task is cancelled or the examined-item limit is reached.
    bool shouldStop() const;
    void countExamined() { ++m_examinedCount; }
    qint64 examinedCount() const { return m_examinedCount; }

    // Marks a playlist or CUE sheet as taken up; false when it was before.
    bool markExpanded(const QString& path);
    bool isExpanded(const QString& path) const { return m_expandedPlaylistPaths.contains(path); }

    // An audio file that the CUE sheet at `sheetPath` plays in segments:
    // the sheet's tracks stand for it, so when the walk or a playlist meets
    // the file it gives no whole-file track.
    void coverBySheet(const QString& audioPath, const QString& sheetPath);
    bool isCoveredBySheet(const QString& audioPath) const { return m_sheetsByAudioPath.contains(audioPath); }
    // The sheets of this scan that play the audio file, in the order found.
    QStringList sheetsCovering(const QString& audioPath) const { return m_sheetsByAudioPath.value(audioPath); }
    // Marks a folder whose CUE sheets were read for a file handed over on
    // its own; false when they were before.
    bool markSheetFolderRead(const QString& folderPath);

    // Whether a path or segment id was queued before the scan began.
    bool wasQueued(const QString& key) const { return m_alreadyQueuedPaths.contains(key); }
    // Whether a path or segment id has been matched in this scan.
    bool hasMatched(const QString& key) const { return m_seenPaths.contains(key); }

    // A whole audio file at the standardized `path`: matched once per scan;
    // queued already, it counts as an already-queued hit when it exists;
    // otherwise it becomes a track (titles from the title cache when it has
    // them) and a title entry, and the batch rule runs. `exists` unknown (a
    // name taken from a playlist): the disk is asked when the batch is built,
    // and a folder of that name is passed over as if never matched.
    void addAudioFile(const QString& path, std::optional<bool> exists);
    // A CUE segment track: matched once per scan by its id; queued already,
    // it is a hit when available; otherwise it joins the batch and the batch
    // rule runs. No title entry is kept for a segment.
    void addSegmentTrack(Track track);

    // Sends what is left as the final batch, then merges the collected
    // title entries into the title cache unless the task was cancelled.
    void finish();

private:
    // An audio file whose track is built when its batch is sent: the
    // titles of a whole batch are derived on several cores at once.
    struct UnbuiltTrack {
        qsizetype position = 0; // in m_tracks
        std::optional<bool> exists;
    };

    // Registers `key` as matched; false when it was matched before.
    bool match(const QString& key);
    void buildTracks();
    // Takes back the matches of tracks that turned out to be folders.
    void dropTracks(const std::vector<qsizetype>& positions);
    void append(Track track, QString key);
    void applyBatchRule();
    // Builds and hands over the batch; false when a batch that is not the
    // final one came out empty and was not sent.
    bool send(bool isFinal);

    const QSet<QString> m_alreadyQueuedPaths;
    const bool m_playFirstTrack;
    const OpenScanBatchHandler m_handler;
    std::future<TrackMetadataCache> m_pendingTitleCache;
    std::optional<TrackMetadataCache> m_titleCache;

    qint64 m_examinedCount = 0;
    QSet<QString> m_seenPaths;
    QStringList m_matchedPaths;
    QSet<QString> m_alreadyQueuedHits;
    QSet<QString> m_expandedPlaylistPaths;
    QHash<QString, QStringList> m_sheetsByAudioPath;
    QSet<QString> m_sheetFoldersRead;
    QList<Track> m_tracks;
    QStringList m_trackPaths;
    QList<UnbuiltTrack> m_unbuilt;
    bool m_firstBatchDelivered = false;
    // Title entries of the tracks built so far, batch by batch, one per path
    // (a path is matched once per scan); keyed for the cache only once the
    // scan is done.
    std::vector<std::vector<TrackMetadata>> m_newTitleEntries;
    qsizetype m_newTitleEntryCount = 0;
};

} // namespace vesk
