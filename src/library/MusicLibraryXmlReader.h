#pragma once

#include "MusicXMLPlaylistImport.h"
#include "MusicXMLTrackImport.h"

#include "core/VeskResult.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vesk {

// Everything a library property list yields: its usable local tracks and
// its playlists and folders.
struct MusicXMLLibraryImport {
    QList<MusicXMLTrackImport> tracks;
    QList<MusicXMLPlaylistImport> playlists;
};

// Reads the XML library property list that other music programs export.
// Streamed in 1 MiB blocks, never held whole: a regular file of 1 byte to
// 512 MiB, at most 250,000 tracks, 12,000 playlists and 250,000 items read
// per playlist, values of at most 1 MiB, nesting of at most 32 levels.
// Malformed parts below the root are skipped; a document without a usable
// structure yields two empty lists. Failures name their cause; the current
// task's cancellation is observed after every block and at fixed counts.
// Pure; any thread.
namespace MusicLibraryXmlReader {

inline constexpr qint64 kMaximumFileBytes = 536'870'912;
inline constexpr qsizetype kMaximumTracks = 250'000;
inline constexpr qsizetype kMaximumPlaylists = 12'000;
inline constexpr qsizetype kMaximumItemsPerPlaylist = 250'000;
inline constexpr qsizetype kMaximumValueBytes = 1'048'576;
inline constexpr int kMaximumDepth = 32;

VeskResult<MusicXMLLibraryImport> parseMusicLibraryXML(const QString& path);
// The same for a document already in memory (fed in the same blocks).
VeskResult<MusicXMLLibraryImport> parseMusicLibraryXMLData(const QByteArray& data);

} // namespace MusicLibraryXmlReader

} // namespace vesk
