#pragma once

#include "LibraryTrackRecord.h"
#include "PlaylistFolder.h"
#include "SavedPlaylist.h"
#include "SmartPlaylistRule.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// How the library bounds and cleans every value before it stores it, from its
// own file, the user, the queue or an import. Lengths count user-perceived
// characters (grapheme clusters). Pure functions, any thread; a text that is
// already clean comes back as the same shared string.
namespace LibraryNormalization {

// Runs of whitespace become one space, the ends are trimmed; empty gives the
// fallback (as it is); the result is cut to `maxCharacters`.
QString normalizedName(const QString& text, const QString& fallback, qsizetype maxCharacters);
// As normalizedName without a fallback: absent or empty gives absent.
LibraryOptionalText normalizedOptionalText(const LibraryOptionalText& text, qsizetype maxCharacters);
// Trims the ends only (inner line breaks stay); empty gives absent.
LibraryOptionalText trimmedText(const LibraryOptionalText& text, qsizetype maxCharacters);
// The first `maxCharacters` grapheme clusters of `text`.
QString cutToCharacters(const QString& text, qsizetype maxCharacters);
qsizetype characterCount(const QString& text);

// A copy with every text bounded, counts and times clamped, and the CUE
// segment fields made consistent.
// The title a record without one gets: its file's name without the extension.
QString fallbackTitle(const QString& path);
LibraryTrackRecord normalizedRecord(const LibraryTrackRecord& record, const QString& fallbackTitle);
void normalizeRecordInPlace(LibraryTrackRecord& record, const QString& fallbackTitle);

// The start in seconds that a CUE virtual track's id carries after its path
// ("/Music/Live.flac#cue=3:187.250" gives 187.25); absent otherwise.
std::optional<double> cueSegmentStart(const QString& recordID, const QString& path);
// The track number that id carries ("/Music/Live.flac#cue=3:187.250" gives
// 3); absent otherwise.
std::optional<qint64> cueTrackNumber(const QString& recordID, const QString& path);

// The first 32 rules, each with a bounded value and a comparison its field allows.
QList<SmartPlaylistRule> normalizedRules(const QList<SmartPlaylistRule>& rules);
SmartPlaylistRule normalizedRule(const SmartPlaylistRule& rule);

// Canonical order: groups under a parent first (by the parent id's text),
// the top level last; within a group by name, case-insensitively in the
// user's locale; stable.
void sortFolders(QList<PlaylistFolder>& folders);
void sortPlaylists(QList<SavedPlaylist>& playlists);

// The canonical (NFC) form under which record ids are compared.
QString canonicalID(const QString& id);

} // namespace LibraryNormalization

} // namespace vesk
