#pragma once

#include "TrackMetadata.h"
#include "VeskCueSheet.h"

#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>

namespace vesk {

// The one playable item of the playback queue: a local audio file, or a
// segment of one that a CUE sheet cuts out of it. A plain immutable value,
// identified by `id`; every change makes a new value. Made on any thread.
//
// Equality compares all eight fields (texts by canonical equivalence), so two
// tracks with the same id but different titles or availability are unequal;
// code that needs identity compares `id`. Hashing agrees with equality.
struct Track {
    // Identity of the queue entry: the file's path, or for a CUE segment the
    // path, "#cue=", the track number, ":" and the start in seconds with six
    // decimals ("/m/a.flac#cue=3:245.573333").
    QString id;
    QUrl url;
    QString title;
    // The performer of a CUE track, otherwise the folder that holds the file.
    QString subtitle;
    QString artworkSearchTerm;  // may be empty
    bool isAvailable = false;   // the file existed when last checked
    // Seconds within the file. Absent for whole files; for a CUE segment the
    // start is always present and at least 0, and the end, when present, is
    // finite and greater than the start.
    std::optional<double> segmentStart;
    std::optional<double> segmentEnd;

    // Limits of titles and cached records, in user-perceived characters
    // unless the name says bytes.
    static constexpr qsizetype kMaxTitleCharacters = 4096;
    static constexpr qsizetype kMaxCachedTitleCharacters = 512;
    static constexpr qsizetype kMaxCachedSubtitleUTF8Bytes = 4096;
    static constexpr qsizetype kMaxCachedSearchTermCharacters = 512;

    // A whole-file track. The URL is standardized (VeskPaths) and the id is
    // its path, so ids, record paths and relocations agree. The titles come
    // from `metadata`, unchanged, when it belongs to that path and is within
    // the cached-record limits; otherwise they are derived from the file
    // name. Never fails.
    static Track fromURL(const QUrl& url, const std::optional<TrackMetadata>& metadata, bool isAvailable);
    // The same for a path that is standardized already (absolute, no "." or
    // ".." components, no repeated or trailing slashes), as a folder walk
    // produces them; skips standardizing it again.
    static Track fromStandardizedPath(const QString& path, const std::optional<TrackMetadata>& metadata,
        bool isAvailable);

    // A segment track for one track of a CUE sheet. `segmentEnd` is the start
    // of the next track of the same sheet (none for the last); it is ignored
    // unless finite and after the start. Without `isAvailable`, whether
    // anything exists at the file's path is checked now. Never fails.
    static Track fromCueTrack(const VeskCueTrack& cueTrack, std::optional<double> segmentEnd,
        std::optional<bool> isAvailable = std::nullopt);
    // An availability passed where the end belongs would silently become an
    // end of 0 or 1 seconds; spell out std::nullopt for the end instead.
    template <typename Bool>
        requires std::same_as<Bool, bool>
    static Track fromCueTrack(const VeskCueTrack&, Bool) = delete;

    // A copy with a new title (whitespace collapsed and trimmed, the current
    // title when that leaves nothing) and the search term of that title.
    Track renamed(const QString& title) const;

    // A copy that points at the file `url`: the id follows the path, a whole
    // file's subtitle follows the folder, and the track is available.
    Track relocated(const QUrl& url) const;

    friend bool operator==(const Track& a, const Track& b);

private:
    // The titles from `metadata` when it is usable for `id`, else derived
    // from the file name.
    void takeTitles(const std::optional<TrackMetadata>& metadata);
};

size_t qHash(const Track& track, size_t seed = 0) noexcept;

} // namespace vesk

// Every member moves as its bytes (Qt's shared types and plain values), so a
// queue of many tracks grows by reallocating its block instead of moving each
// track: appending to a queue of 60,000 tracks took 30 ms on the main thread.
Q_DECLARE_TYPEINFO(vesk::Track, Q_RELOCATABLE_TYPE);

template <>
struct std::hash<vesk::Track> {
    size_t operator()(const vesk::Track& track) const noexcept { return vesk::qHash(track); }
};
