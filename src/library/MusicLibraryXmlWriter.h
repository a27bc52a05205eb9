#pragma once

#include "LibraryPlaylistMembershipResolver.h"
#include "LibraryRecordList.h"
#include "LibraryTrackRecord.h"
#include "PlaylistFolder.h"
#include "SavedPlaylist.h"

#include <core/VeskResult.h>
#include <core/VeskStreamedDataSink.h>

#include <QByteArray>
#include <QList>
#include <QString>

namespace vesk {

// Writes the library as the XML property list other music programs read, in
// one pass into `sink`, flushed between records: every record as a track, every
// playlist (smart ones as their current members) as a flat list of items;
// folders are not written. Characters XML 1.0 forbids become U+FFFD.
// Observes the current task's cancellation every 1,024 records, 64
// playlists and 1,024 members. Any thread.
namespace MusicLibraryXmlWriter {

VeskStatus write(VeskStreamedDataSink& sink, const LibraryRecordList& tracks,
    const QList<PlaylistFolder>& folders, const QList<SavedPlaylist>& playlists, const LibraryTrackIndex& trackIndex);

// The standardized file URL of the local `path`, fully encoded and escaped
// for element content, as the document's "Location" holds it.
void appendLocation(QByteArray& out, const QString& path);

// 64-bit FNV-1a of the UTF-8 bytes as 16 upper-case hexadecimal digits.
QByteArray persistentID(const QString& text);

} // namespace MusicLibraryXmlWriter

} // namespace vesk
