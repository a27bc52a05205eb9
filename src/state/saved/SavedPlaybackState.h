#pragma once

#include "core/VeskResult.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// One CUE segment of a saved queue: the queue position it occupies and what
// is needed to rebuild its track without reading the sheet again.
struct PersistedVirtualTrack {
    // Longer texts are cut to these many characters when read.
    static constexpr qsizetype kMaxPathCharacters = 4096;
    static constexpr qsizetype kMaxIDCharacters = 8192;
    static constexpr qsizetype kMaxTitleCharacters = 4096;
    static constexpr qsizetype kMaxSubtitleCharacters = 4096;
    static constexpr qsizetype kMaxSearchTermCharacters = 8192;

    qint64 index = 0;
    QString path;
    QString id;
    QString title;
    QString subtitle;
    QString artworkSearchTerm;
    double segmentStart = 0;
    std::optional<double> segmentEnd;

    friend bool operator==(const PersistedVirtualTrack&, const PersistedVirtualTrack&) = default;
};

// The saved queue: one entry per queue position (a file path; a segment's
// entry is the path of its file and the segment itself is listed in
// `virtualTracks`), the current track, its position and the queue's
// settings. Dates are seconds since 2001-01-01 00:00:00 UTC.
//
// Decoding is bounded: a value larger than kMaxEncodedBytes or any list
// longer than kMaxEntries is refused whole, and a segment's texts are cut to
// their limits; nothing else is range-checked, since the restore cleans
// every value it uses.
struct PersistedPlaybackState {
    static constexpr qsizetype kMaxEntries = 100000;
    static constexpr qsizetype kMaxEncodedBytes = 8000000;

    QStringList trackPaths;
    std::optional<QList<PersistedVirtualTrack>> virtualTracks;
    std::optional<QString> currentTrackPath;
    std::optional<qint64> currentIndex;
    double progress = 0;
    double duration = 0;
    float volume = 1;
    bool shuffleMode = false;
    std::optional<QStringList> shuffleQueueTrackIDs;
    std::optional<QStringList> shuffleHistoryTrackIDs;
    QString repeatMode = QStringLiteral("off");
    bool wasPlaying = false;
    double savedAt = 0;

    // Whether the counted texts (entries, current id, repeat mode and the
    // segments' texts; not the shuffle lists) exceed kMaxEncodedBytes.
    bool exceedsStringBudget() const;

    // A copy that fits the byte budget: when the counted texts or the whole
    // encoding exceed it, the queue is cut to a window from its top that
    // still holds the current track (moved to the window's last position
    // when it lies beyond it), as the entry limit does. The shuffle lists
    // keep only ids of kept entries. A queue whose current entry alone does
    // not fit gives nothing.
    std::optional<PersistedPlaybackState> fittedToByteBudget() const;

    // The compact JSON encoding, or nothing when the record is over its
    // budget, holds a number that is not finite, or encodes to more than
    // kMaxEncodedBytes.
    std::optional<QByteArray> encodeWithinLimit() const;

    // The queue position to make current among the rebuilt `ids`: the first
    // holding `currentTrackPath`, else `currentIndex` when it lies within
    // them, else 0.
    qsizetype restoredIndex(const QStringList& ids) const;

    static VeskResult<PersistedPlaybackState> decode(const QByteArray& data);

    friend bool operator==(const PersistedPlaybackState&, const PersistedPlaybackState&) = default;
};

// The position within the current track, saved often and on its own.
struct PersistedPlaybackProgress {
    static constexpr qsizetype kMaxEncodedBytes = 16384;

    QString currentTrackPath;
    double progress = 0;
    double duration = 0;
    bool wasPlaying = false;
    double savedAt = 0;

    // Nothing when a number is not finite or the encoding is longer than
    // kMaxEncodedBytes.
    std::optional<QByteArray> encodeWithinLimit() const;
    static VeskResult<PersistedPlaybackProgress> decode(const QByteArray& data);

    friend bool operator==(const PersistedPlaybackProgress&, const PersistedPlaybackProgress&) = default;
};

} // namespace vesk
