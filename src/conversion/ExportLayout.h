#pragma once

#include "library/LibraryCollectionExportSnapshot.h"

#include <QString>

#include <optional>

namespace vesk {

// Where the collection export puts things; shared by its preview and its run.
namespace ExportLayout {

inline constexpr int kMaximumPlaylists = 10'000;
inline constexpr int kMaximumFolderLevels = 32;
inline constexpr int kMaximumEntries = 500'000;
inline constexpr qint64 kMaximumPlaylistBytes = 67'108'864;
inline constexpr int kMaximumFailures = 1000;

QString mediaRoot(const QString& root);
// root, then the cleaned names of the first 32 enclosing folders.
QString playlistFolder(const QString& root, const LibraryCollectionExportSnapshot::Playlist& playlist);
QString playlistFileName(const LibraryCollectionExportSnapshot::Playlist& playlist);
inline QString playlistExtension() { return QStringLiteral("m3u8"); }

// media root / artist / album of the record (cleaned, with their fallbacks).
QString albumFolder(const QString& mediaRoot, const LibraryTrackRecord& record);
// The copy's name (the source's file name without extension, else the
// title) and extension (the source's, else "audio").
QString mediaName(const QString& sourcePath, const LibraryTrackRecord& record);
QString mediaExtension(const QString& sourcePath);

// The standardized source path of an entry, or nothing when the record's
// path cannot be written as one playlist line: not absolute, or holding a
// line feed or carriage return (M3U has no escape for them).
std::optional<QString> entrySourcePath(const LibraryTrackRecord& record);

} // namespace ExportLayout

} // namespace vesk
