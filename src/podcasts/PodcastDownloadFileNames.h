#pragma once

#include <QString>

#include <optional>

namespace vesk {

// How a downloaded episode's file is named: base name "-" hash "." extension.
// The name depends only on the episode's title and id and on its media
// address (or the answer's MIME type), so a second download of the same
// episode lands on the same name. Pure functions; any thread.
namespace PodcastDownloadFileNames {

inline constexpr qsizetype kMaximumBaseNameCharacters = 96;
// Linux names are at most 255 bytes; the hash, the dash and the longest
// extension must still fit after the base name.
inline constexpr qsizetype kMaximumBaseNameUTF8Bytes = 200;

// The lower-cased extension when it is 1 to 12 UTF-8 bytes of letters, marks
// and digits only; otherwise empty.
QString sanitizedPathExtension(const QString& extension);
// "mp3", "m4a", "aac", "flac", "ogg" or "wav" for the audio types that
// name them exactly (compared lower-cased); "audio" for anything else.
QString fileExtension(const std::optional<QString>& mimeType);
// The title split at slashes, backslashes, colons, line breaks and control
// and format characters, rejoined with single blanks and trimmed; "Podcast
// Episode" when nothing is left; at most 96 characters and 200 UTF-8 bytes,
// cut between characters.
QString downloadFileBaseName(const QString& title);
// FNV-1a (64 bits) of the UTF-8 bytes, as 16 lower-case hexadecimal digits.
QString fnv1a64Hex(const QString& text);

} // namespace PodcastDownloadFileNames

} // namespace vesk
