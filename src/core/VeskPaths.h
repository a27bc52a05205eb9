#pragma once

#include <QString>
#include <QUrl>

namespace vesk {

// The one rule by which the model turns file URLs into paths. Track ids, the
// paths of cached title records and relocations all go through it, so that a
// path written by one of them matches the path computed by another.
namespace VeskPaths {

// `url` with its path standardized: "." components removed, ".." components
// resolved against the component before them ("/.." is "/"), repeated and
// trailing slashes removed. Nothing is looked up on disk, so symbolic links
// are not resolved. Non-file URLs get their dot segments resolved only.
QUrl standardizedFileURL(const QUrl& url);

// `localPath` standardized by the same rule: "." removed, ".." resolved
// against the component before it (and dropped at the root), repeated and
// trailing slashes removed. Only the text is looked at.
QString standardizedLocalPath(const QString& localPath);

// The path of a URL as the model stores it: the local file path of a file URL
// (fully decoded), the decoded URL path of any other URL.
QString path(const QUrl& url);

// The standardized path of `url`: path(standardizedFileURL(url)).
QString standardizedPath(const QUrl& url);

// The last component of `path` ("b.flac" for "/a/b.flac", "a" for "/a/"),
// empty for "/" and for the empty path.
QString lastPathComponent(const QString& path);

// The folder that holds `path`: "/a" for "/a/b.flac", "/" for "/b.flac".
QString parentFolderPath(const QString& path);

// Longest path, in UTF-8 bytes, that a safe local path may have.
inline constexpr qsizetype kMaxSafePathUTF8Bytes = 4096;

// Whether `path` may be handed to the file system as it stands: not empty,
// absolute, at most 4096 bytes in UTF-8 and free of NUL characters. Every
// path that enters from outside (a playlist, a request, a stored record)
// passes this test before it is used.
bool isSafeLocalPath(QStringView path);

// Whether `url` is a file URL on this machine (no host) whose path passes
// isSafeLocalPath. A file URL that names another host ("file://server/a")
// is not local: its path belongs to that host's file system.
bool isSafeLocalFileURL(const QUrl& url);

} // namespace VeskPaths

} // namespace vesk
