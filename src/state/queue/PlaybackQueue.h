#pragma once

#include "core/Track.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace vesk {

// The queue of tracks the player works through and the index of the current
// one: the list, the scans that pick the next or previous playable entry in
// queue order, removal and moving with the current index kept on the same
// entry, and lookups by track id. A plain value owned by the application
// state; it decides nothing about playback itself.
//
// Invariant: the current index is none or a valid index of `tracks()`.
// Every automatic choice skips entries whose `isAvailable` is false.
class PlaybackQueue {
public:
    const QList<Track>& tracks() const { return m_tracks; }
    qsizetype count() const { return m_tracks.size(); }
    bool isEmpty() const { return m_tracks.isEmpty(); }
    std::optional<qsizetype> currentIndex() const { return m_currentIndex; }
    // The entry at the current index, if any.
    std::optional<Track> currentTrack() const;
    // The id of every queued track, in queue order, as the saved state and
    // queue intake keep it.
    const QStringList& pathSnapshot() const { return m_pathSnapshot; }

    // Replaces the list; a current index that no longer fits is dropped.
    void setTracks(QList<Track> tracks);
    // An index outside the queue is stored as none.
    void setCurrentIndex(std::optional<qsizetype> index);
    void replaceTrack(qsizetype index, const Track& track);
    void setPathSnapshot(QStringList snapshot) { m_pathSnapshot = std::move(snapshot); }
    // Appends entries at the end, and their ids to the path snapshot.
    void appendTracks(const QList<Track>& tracks, const QStringList& ids);
    void rebuildPathSnapshot();
    void clear();

    bool isValidIndex(qsizetype index) const { return index >= 0 && index < count(); }
    bool isAvailable(qsizetype index) const { return isValidIndex(index) && m_tracks[index].isAvailable; }
    bool hasAvailableTrack() const;
    bool hasUnavailableTrack() const;

    // The first available entry from the top.
    std::optional<qsizetype> firstAvailableIndex() const;
    // The next available entry after the current one; with `wrap` the scan
    // goes on from the top up to and including the current entry.
    std::optional<qsizetype> nextIndex(bool wrap) const;
    // The same, downwards from the current entry.
    std::optional<qsizetype> previousIndex(bool wrap) const;

    // The first index whose track id is one of `ids`.
    std::optional<qsizetype> firstTrackIndex(const QStringList& ids) const;
    // id → index of its first occurrence, for the wanted ids that are queued.
    QHash<QString, qsizetype> trackIndexesByID(std::span<const QString> ids) const;

    struct Removal {
        QSet<QString> removedIDs;
        bool currentRemoved = false;
        qsizetype smallestOffset = 0;
    };
    // Removes the entries at the valid offsets. A current entry that stays
    // keeps its place; a removed current entry leaves no current index.
    Removal removeTracks(const QSet<qsizetype>& offsets);

    // Moves entry `source` to the gap `destination` (0 is before the first
    // entry, count() after the last; out-of-range gaps are clamped). Returns
    // the entry's new index, or none when nothing moved. The current index
    // follows the entry it named, also when ids repeat in the queue.
    std::optional<qsizetype> moveTrack(qsizetype source, qsizetype destination);

private:
    // The first available index from `first` towards `end` (excluded),
    // upwards or downwards.
    std::optional<qsizetype> firstAvailableBetween(qsizetype first, qsizetype end) const;

    QList<Track> m_tracks;
    std::optional<qsizetype> m_currentIndex;
    QStringList m_pathSnapshot;
};

} // namespace vesk
