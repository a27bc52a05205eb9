#pragma once

#include "RadioPlaylistEntry.h"

#include "core/VeskResult.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace vesk {

// The one reader of radio playlist text (M3U, M3U8, PLS, and XSPF or ASX
// when the text starts with "<"): every entry, made absolute against
// `baseURL`, that `accepts` takes for a stream address becomes an entry
// named by its "#EXTINF" title (what follows the first comma outside double
// quotes). A list whose first line is "[playlist]" is PLS: there a "FileN="
// line (any letter case, N digits) is an entry and other "key=" lines are
// skipped; in other lists every line is an entry as written. Looks at the
// first 100,000 lines and keeps the first 10,000 accepted entries; unusable
// lines are skipped. Gives an empty list when the current task is
// cancelled. Pure and thread-safe.
namespace RadioPlaylistParser {

inline constexpr qsizetype kMaximumLines = 100'000;
inline constexpr qsizetype kMaximumStations = 10'000;
inline constexpr qint64 kMaximumLocalFileBytes = 8'388'608;

// Whether an absolute address may be a station of the list.
using StreamFilter = std::function<bool(const QUrl& address)>;

// The entries of `text`; an XSPF document that the XML reader refuses (an
// entity declaration, or broken before its first location) fails with the
// sentence that says why, instead of giving no entry.
VeskResult<QList<RadioPlaylistEntry>> read(const QString& text, const QUrl& baseURL, const StreamFilter& accepts);

// Whether the text is an HLS media or master playlist, which is itself the
// stream rather than a list of streams.
bool isHttpLiveStreamingPlaylist(const QString& text);

// The entries of a local playlist file (at most 8 MiB; UTF-16 by its
// byte-order mark, else UTF-8, else Latin-1); relative entries resolve to
// files. Unreadable files give an empty list; fails when the task is
// cancelled and, with the reason, when the XML reader refuses the document.
VeskResult<QList<RadioPlaylistEntry>> readFile(const QString& path, const StreamFilter& accepts);

} // namespace RadioPlaylistParser

} // namespace vesk
