#pragma once

#include "core/Track.h"
#include "core/VeskResult.h"

#include <QByteArray>
#include <QList>

namespace vesk {

// The queue as an M3U8 playlist: UTF-8 without a byte-order mark, every line
// ended by a line feed; "#EXTM3U", then per entry "#EXTINF:-1," with its
// title (line breaks and NUL read as blanks, at most 8192 characters) and its
// location: a file's path (for a CUE segment, the path of the file it plays),
// or the URL itself for a stream and for a path that holds a line break.
namespace M3U8PlaylistText {

inline constexpr qsizetype kMaxEntries = 200'000;
inline constexpr qsizetype kMaxBytes = 64'000'000;
inline constexpr qsizetype kMaxTitleCharacters = 8192;

// The text of the first `limit` tracks (limit kept within 0...kMaxEntries).
// Fails when it would be larger than kMaxBytes, and with the cancellation
// error when the current task is cancelled.
VeskResult<QByteArray> encode(const QList<Track>& tracks, qsizetype limit = kMaxEntries);

} // namespace M3U8PlaylistText

} // namespace vesk
