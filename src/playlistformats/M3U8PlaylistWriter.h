#pragma once

#include "core/Track.h"
#include "core/VeskResult.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vesk {

// Writes the queue as an extended M3U playlist in UTF-8: "#EXTM3U", then per
// entry "#EXTINF:-1,<title>" and its location, every line ending in one line
// feed. Any thread.
namespace M3U8PlaylistWriter {

inline constexpr qsizetype kMaximumEntries = 200'000;
inline constexpr qint64 kMaximumBytes = 64'000'000;
inline constexpr qsizetype kMaximumTitleCharacters = 8'192;

// `title` on one line: carriage returns, line feeds and NULs replaced by
// spaces, cut to 8192 characters.
QString singleLineTitle(QString title);

// The two lines of one entry, line feeds included. The title has carriage
// returns, line feeds and NULs replaced by spaces and is cut to 8192
// characters. The location is the local path (a CUE segment's audio file),
// or the percent-encoded URL when the path would break the line or when the
// entry is not a local file (a stream).
QByteArray entryLines(const Track& track);

// Writes the first `limit` tracks (clamped to 0…200000) to a hidden
// temporary file beside `destination` and commits it over the destination.
// A playlist that would exceed 64,000,000 bytes fails with a sentence saying
// so. On any failure, cancellation of the current task included, the
// temporary file is removed and the destination is left as it was.
VeskStatus write(const QList<Track>& tracks, qsizetype limit, const QString& destination);

} // namespace M3U8PlaylistWriter

} // namespace vesk
