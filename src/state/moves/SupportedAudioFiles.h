#pragma once

#include <QSet>
#include <QString>
#include <QStringView>
#include <QUrl>

namespace vesk {

// What the queue's intake takes for an audio file and what for a playlist.
// The sets are built once, on first use, and never change; every function is
// safe on any thread.
namespace SupportedAudioFiles {

// The 31 lower-case extensions that mark an audio file by name alone.
const QSet<QString>& audioExtensions();
// m3u, m3u8 and pls.
const QSet<QString>& playlistExtensions();

// The extension of the last component of `path` in lower case ("mp3" for
// "/a/Song.MP3"); empty when the name has no dot, ends in one, or is a
// hidden name without another dot (".mp3" has none).
QString lowerCasedExtension(QStringView path);

bool hasAudioExtension(QStringView path);
bool hasPlaylistExtension(QStringView path);

// Whether the name of `path` alone shows that the intake never takes the
// file for audio: no audio extension, and every type a file of that name can
// have is something else (a picture, a text). Looks at no file; a name that
// says nothing certain gives false.
bool nameRulesOutAudio(const QString& path);

// Whether the intake treats `url` as an audio file: a safe local file URL
// whose extension is an audio extension, or, for any other name, an
// existing file whose content type (by name, then by content) is an audio
// type. Does not ask whether the URL names a folder. Never blocks on a
// FIFO or a device: only regular files are looked into.
bool isSupportedAudioFile(const QUrl& url);
// The same for the local path of such a URL.
bool isSupportedAudioPath(const QString& path);

} // namespace SupportedAudioFiles

} // namespace vesk
