#pragma once

#include "core/Track.h"

#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

// What one online artwork search looks for, built from a track's search term,
// its title and the names of the two folders above its file.
struct ArtworkSearchCandidate {
    static constexpr qsizetype kMaxTermCharacters = 96;

    // The text sent to the service, 2 to kMaxTermCharacters characters; also
    // the key of the search caches and of the table of running searches.
    QString queryTerm;
    QString title;
    // The folder above the track's folder, and the track's folder, when their
    // names say something (not "Music", not "2019").
    std::optional<QString> artistHint;
    std::optional<QString> albumHint;
    // Never empty.
    QSet<QString> titleTokens;

    // None when the track gives nothing to search for: neither its search
    // term nor its title has two characters, or its title has no word that
    // counts.
    static std::optional<ArtworkSearchCandidate> make(const Track& track);
};

// The normalized folder name when it is a hint worth matching against: at
// least three characters, a word that counts, not a generic name such as
// "music" or "various artists", and not only numbers.
std::optional<QString> artworkFolderHint(const QString& folderName);

} // namespace vesk
