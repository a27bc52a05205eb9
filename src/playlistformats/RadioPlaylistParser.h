#pragma once

#include "InternetRadioStation.h"

#include <core/VeskResult.h>

#include <QList>
#include <QString>
#include <QUrl>

namespace vesk {

// The one reader of radio playlist text (M3U, M3U8, PLS, and XSPF or ASX
// when the text starts with "<"): every absolute http or https entry, made
// absolute against `baseURL`, becomes a station named by its "#EXTINF"
// title (what follows the first comma outside double quotes), else its
// host. A list whose first line is "[playlist]" is PLS: there a "FileN="
// line (any letter case, N digits) is an entry and other "key=" lines are
// skipped; in other lists every line is an entry as written. Looks at the
// first 100,000 lines and keeps the first
// 10,000 stations; unusable lines are skipped. Returns an empty list when the
// current task is cancelled. Pure and thread-safe.
namespace RadioPlaylistParser {

inline constexpr qsizetype kMaximumLines = 100'000;
inline constexpr qsizetype kMaximumStations = 10'000;
inline constexpr qint64 kMaximumLocalFileBytes = 8'388'608;

QList<InternetRadioStation> parse(const QString& text, const QUrl& baseURL);

// The same stations, but an XSPF document that the XML reader refuses (an
// entity declaration, or broken before its first location) fails with the
// sentence that says why, instead of giving no station.
VeskResult<QList<InternetRadioStation>> read(const QString& text, const QUrl& baseURL);

// Whether the text is an HLS media or master playlist, which is itself the
// stream rather than a list of streams.
bool isHttpLiveStreamingPlaylist(const QString& text);

// The stations of a local playlist file (at most 8 MiB; UTF-16 by its
// byte-order mark, else UTF-8, else Latin-1); relative entries resolve to
// files and are refused. Unreadable files give an empty list; fails when the
// task is cancelled and, with the reason, when the XML reader refuses the
// document.
VeskResult<QList<InternetRadioStation>> readFile(const QString& path);

} // namespace RadioPlaylistParser

} // namespace vesk
