#pragma once

#include <QChar>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

// The rules that turn file names into display titles and display titles into
// artwork search terms. "Characters" are user-perceived characters; a
// character is whitespace (or numeric) when its first code point has the
// Unicode White_Space (or a numeric) property. Positions are UTF-16 offsets.
// All functions are pure, linear in the length of the text and thread-safe.
namespace TrackTitleText {

// Where the text after a leading track number begins, or nothing when the
// text does not start with one. A track number is one to three numeric
// characters followed by "-" or "." (after optional whitespace), or, when it
// has two or three characters and starts with "0", by whitespace or "_".
// "01 - Intro", "1. Intro", "3-Intro", "007 Intro", "07_Intro" and
// "01 _Intro" have one; "7 Intro", "7_Intro", "12 Angry Men", "2001 A Space
// Odyssey" and "007" (nothing after it) do not.
std::optional<qsizetype> leadingTrackNumberEnd(const QString& text);

// The value of that leading track number ("01 - Intro" gives 1, "007 Intro"
// 7), or nothing when the text has none or its digits are not decimal ones.
std::optional<int> leadingTrackNumber(const QString& text);
// The leading track number of a file's base name, its last path component
// without the extension ("/m/01 Frost.flac" gives 1, "/m/2 Thaw.flac" none).
std::optional<int> leadingTrackNumberOfPath(const QString& path);

// Each maximal run of whitespace characters (line breaks included) becomes
// one blank; leading and trailing runs too (callers trim afterwards).
QString collapsingWhitespace(const QString& text);

// Each segment from an `open` character through the first `close` character
// after it becomes one blank. Segments do not nest ("[a [b] c]" gives " c]"),
// and an `open` without a later `close` is kept.
QString removingDelimitedSegments(const QString& text, QChar open, QChar close);

// Like removingDelimitedSegments, but a closed segment is replaced by a blank
// only when its inner text, lowercased, contains "official", "lyric",
// "audio", "video", "remaster" or "live"; other segments are kept whole.
QString removingNoiseParentheticals(const QString& text, QChar open, QChar close);

// The artwork search term for a display title: square-bracket segments and
// noise parentheticals removed, whitespace collapsed, trimmed. May be empty;
// no length limit. The shared rule for every kind of track.
QString artworkSearchTerm(const QString& title);

// The display title for a file: its base name without a leading track
// number, "_" read as a blank, whitespace collapsed and trimmed; the raw base
// name when nothing would be left.
QString displayTitle(const QUrl& fileURL);
// The same for the local path of a file.
QString displayTitleOfPath(const QString& path);

} // namespace TrackTitleText

} // namespace vesk
