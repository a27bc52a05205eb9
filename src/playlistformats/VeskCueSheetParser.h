#pragma once

#include "core/VeskCueSheet.h"
#include "core/VeskResult.h"

#include <QUrl>

namespace vesk {

// Reads one CUE sheet file into a VeskCueSheet: its title, performer and
// catalog, and its tracks with their audio file, type word, texts, pregap and
// index points. It opens no audio file and computes no track ends; the disk
// is looked at only for a FILE value with a backslash (below).
//
//   VeskResult<VeskCueSheet> sheet = VeskCueSheetParser::parse(QUrl::fromLocalFile(path));
//
// Fields of a line are separated by spaces or tabs. Each track's `fileURL`
// is the FILE value taken relative to the sheet's folder and standardized
// ("sub/a.flac", "/a.flac" and "../a.flac" all resolve from the sheet's
// folder; only ".." leaves it). A value with a backslash that names no
// existing file as written is tried again with backslashes as folder
// separators and a drive prefix ("C:") dropped; that file is taken when it
// exists, else the value as written. A track starts at
// the time of its INDEX 01 (`VeskCueIndex::seconds()`) within that file; a
// track without INDEX 01 is kept. INDEX lines between a FILE line and the
// next TRACK belong to the track before that FILE line, and its first INDEX
// 01 there moves the track into the new file (its gap ends the previous
// file). Tracks lacking TITLE are titled "Track N";
// tracks lacking PERFORMER take the sheet's. The text is UTF-16 when it
// begins with that byte-order mark, else UTF-8 (a leading byte-order mark is
// dropped) or, when it is not valid UTF-8, ISO Latin 1.
//
// Failures, at the first one found, with no partial sheet:
// - the file error fileReadTooLarge when the file is missing, unreadable,
//   empty, a symbolic link, not a regular file or over 16 MB, and for every
//   count limit below (lines, tracks, indexes a track);
// - a CueSheet-domain error whose code is a VeskCueParserError kind and
//   whose message is its description (see VeskCueParserError::kindOf);
// - the cancellation error when the current background task
//   (VeskTaskContext) is cancelled; it is noticed within 128 lines.
//
// Synchronous and reentrant; call it from a background task.
namespace VeskCueSheetParser {

inline constexpr qint64 kMaximumSheetBytes = 16'777'216;
inline constexpr qsizetype kMaximumLinePieces = 500'000; // a CR LF pair counts as two
inline constexpr qsizetype kMaximumTracks = 100'000;
inline constexpr int kMaximumTrackNumber = 100'000;
inline constexpr qsizetype kMaximumIndexesPerTrack = 100;
inline constexpr int kMaximumIndexNumber = 99;
inline constexpr qsizetype kMaximumFilePathBytes = 4096;  // UTF-8 bytes of a FILE value
inline constexpr qsizetype kMaximumTextCharacters = 4096; // TITLE, PERFORMER, SONGWRITER, CATALOG
inline constexpr qsizetype kMaximumTypeCharacters = 32;   // the TRACK type word

VeskResult<VeskCueSheet> parse(const QUrl& sheetURL);

} // namespace VeskCueSheetParser

} // namespace vesk
