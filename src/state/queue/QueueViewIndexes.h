#pragma once

#include "core/VeskOperationSlot.h"
#include "state/queue/QueueModes.h"
#include "state/queue/QueueViewSource.h"
#include "state/queue/TrackIndexCacheEntry.h"

#include <QList>
#include <QObject>

#include <array>
#include <optional>

class QThreadPool;

namespace vesk {

// The queue indexes each view mode shows, in display order. The cheap modes
// (playlist, favorites, upNext) are computed on request; the grouped modes
// (artists, albums, recentlyAdded, duplicates) are arranged by groupTracks in
// a background build, one per mode at a time, and cached per mode. While a
// build runs, a grouped view answers its previous arrangement without the
// indexes beyond the queue's end.
//
// What the owner calls when:
//   - the table asks for its rows: trackIndexes (starts a build when needed)
//   - the list of tracks changed (tracksDidChange with contentChanged):
//     cancelBuilds, and bump the source's trackContentRevision
//   - playlistIndexRevisionChanged: relay as the published
//     playlistIndexRevision, so views re-read their indexes
// Main thread only; a build result is applied only while its build is still
// the mode's current one and the queue's content revision and length are
// unchanged.
class QueueViewIndexes : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 playlistIndexRevision READ playlistIndexRevision NOTIFY playlistIndexRevisionChanged)

public:
    // `source` must outlive this object. Builds run on `pool`.
    explicit QueueViewIndexes(const QueueViewSource& source, QThreadPool* pool = nullptr,
        QObject* parent = nullptr);
    ~QueueViewIndexes() override;

    QList<qsizetype> trackIndexes(PlaylistViewMode mode);
    // Starts a build of a grouped mode unless one is running.
    void startBuild(PlaylistViewMode mode);
    // Cancels every running build; their results are never applied. Cached
    // arrangements stay until a new build replaces them.
    void cancelBuilds();

    bool isBuilding(PlaylistViewMode mode) const;
    std::optional<TrackIndexCacheEntry> cachedEntry(PlaylistViewMode mode) const;
    // Bumped whenever a build stores a fresh arrangement.
    qint64 playlistIndexRevision() const { return m_playlistIndexRevision; }

Q_SIGNALS:
    void playlistIndexRevisionChanged(qint64 revision);

private:
    static constexpr qsizetype kModeCount = qsizetype(kAllPlaylistViewModes.size());

    QList<qsizetype> favoriteIndexes() const;
    QList<qsizetype> upNextIndexes() const;
    void applyBuild(PlaylistViewMode mode, qint64 revision, qsizetype trackCount, QList<qsizetype> indexes);

    const QueueViewSource& m_source;
    QThreadPool* m_pool;
    std::array<VeskOperationSlot, kModeCount> m_builds;
    std::array<std::optional<TrackIndexCacheEntry>, kModeCount> m_cache;
    qint64 m_playlistIndexRevision = 0;
};

} // namespace vesk
