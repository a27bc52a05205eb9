#pragma once

#include <QString>
#include <QUrl>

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

// The extension the media address's path gives (sanitized; empty when it
// gives none, and the answer's MIME type decides).
QString mediaExtension(const QUrl& mediaURL);
// "<base name>-<hash of the id>.<extension>", the extension left out when
// empty.
QString downloadFileName(const QString& title, const QString& episodeID, const QString& extension);

// What the name of a file a download moved into place says: the hash of the
// episode's id and the extension. Nothing for any other name, the staging
// and rollback files beside the episodes among them.
struct EpisodeFileName {
    QString idHash;
    QString extension;
};
std::optional<EpisodeFileName> parseEpisodeFileName(const QString& fileName);
// Whether a download of an episode with this media address can have been
// filed under `extension`: the address's own, or when it has none, one the
// answer's MIME type gives.
bool isExtensionOfDownload(const QUrl& mediaURL, const QString& extension);

} // namespace PodcastDownloadFileNames

} // namespace vesk
