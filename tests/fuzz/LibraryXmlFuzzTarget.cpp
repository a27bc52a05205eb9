#include "fuzz/FuzzSupport.h"

#include "library/MusicLibraryXmlReader.h"

#include <QSet>

using namespace vesk;

// The library property-list reader. Whatever it accepts keeps to its bounds:
// local absolute paths only, each file once, and playlist items that name
// only files the document listed as tracks, each at most once per playlist.
int veskFuzzLibraryXml(const uint8_t* data, size_t size)
{
    const auto library = MusicLibraryXmlReader::parseMusicLibraryXMLData(fuzz::bytes(data, size));
    if (!library)
        return 0;
    fuzz::require(library->tracks.size() <= MusicLibraryXmlReader::kMaximumTracks, "too many tracks");
    fuzz::require(library->playlists.size() <= MusicLibraryXmlReader::kMaximumPlaylists, "too many playlists");
    QSet<QString> paths;
    for (const MusicXMLTrackImport& track : library->tracks) {
        fuzz::require(track.url.isLocalFile(), "a track is not a local file");
        const QString path = track.url.toLocalFile();
        fuzz::require(path.startsWith(QLatin1Char('/')) && !path.contains(QChar(u'\0')), "a track path is not absolute");
        fuzz::require(!paths.contains(path), "a file is listed twice");
        paths.insert(path);
    }
    for (const MusicXMLPlaylistImport& playlist : library->playlists) {
        fuzz::require(playlist.trackPaths.size() <= MusicLibraryXmlReader::kMaximumItemsPerPlaylist, "too many items");
        QSet<QString> members;
        for (const QString& path : playlist.trackPaths) {
            fuzz::require(paths.contains(path), "an item names no track");
            fuzz::require(!members.contains(path), "an item is listed twice");
            members.insert(path);
        }
    }
    return 0;
}
