/*
 * Builds the three folded texts that searches match a track against, taking names from its folders
 * as well as its title and subtitle.
 */
#include "state/search/PlaylistTrackSearchIndex.h"

#include "core/VeskPaths.h"
#include "library/LibraryTextFolding.h"

namespace vesk {

QString PlaylistTrackSearchIndex::fold(QStringView text)
{
    return LibraryTextFolding::fold(text);
}

PlaylistTrackSearchIndex PlaylistTrackSearchIndex::fromTrack(const Track& track)
{
    const QString path = VeskPaths::path(track.url);
    const QString folder = VeskPaths::parentFolderPath(path);
    const QChar space(QLatin1Char(' '));
    // For /m/Abba/Gold/one.mp3, the album text starts with "gold" and the artist text with "abba";
    // the subtitle is in all three.
    return PlaylistTrackSearchIndex{
        fold(track.title + space + track.subtitle + space + VeskPaths::lastPathComponent(path)),
        fold(VeskPaths::lastPathComponent(folder) + space + track.subtitle),
        fold(VeskPaths::lastPathComponent(VeskPaths::parentFolderPath(folder)) + space + track.subtitle),
    };
}

} // namespace vesk
